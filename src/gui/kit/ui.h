#pragma once

#include <QColor>
#include <QEvent>
#include <QSize>
#include <QString>
#include <QWidget>

class QApplication;
class QLabel;

// The window every dialog, toast and pop-up belongs to, and the application's look.
namespace ui {

// How long a page takes to slide in when it opens over the home window.
inline constexpr int kPageTransitionMs = 500;

// The application root window (MyApp registers itself; tests register their own).
QWidget* root();
void setRoot(QWidget* root);

// The layer of type T (the modal layer, the overlay) that a root window holds, one at
// most: its direct child of that type, or nothing.
template <typename T>
T* layerOf(QWidget* root) {
    return root ? root->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Font "Noto Sans CJK SC", blue accent, Chinese locale and Qt's own texts in Chinese.
void applyLook(QApplication& app);

// The accent colour (global::color_default): every blue of the look is this one.
QColor accent();
// The accent in a style sheet: its name ("#2196f3"), or at an opacity from 0 to 1
// ("rgba(33, 150, 243, 0.13)").
QString accentName();
QString accentRgba(double alpha);

// A widget's text: its font at `pixelSize` pixels and, when `colour` is valid, its
// palette's text colour (WindowText).
void setTextLook(QWidget* widget, int pixelSize, const QColor& colour = QColor());

// Whether an event of this type is user input (pointer, keys, shortcuts, touch,
// tablet, drag and drop): what a mask or a modal panel keeps from the widgets
// beneath it.
bool isInputEvent(QEvent::Type type);

// Text from outside (titles, addresses, group and user names, paths, messages that
// quote them) in a label: shown exactly as written, never read as markup.
void setPlainText(QLabel* label, const QString& text);
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// Text from outside on a button or menu entry: every "&" shows as itself instead of
// marking a shortcut.
QString buttonText(const QString& text);
// The same, cut in the middle with "…" to at most `maxWidth` pixels of `button`'s font.
QString buttonText(const QString& text, const QWidget* button, int maxWidth);

// Text from outside as a tooltip: shown exactly as written (Qt would otherwise read a
// text that looks like markup as markup).
QString plainToolTip(const QString& text);

}  // namespace ui

// Logical size of the window that holds a view (the root when the view is null).
namespace SystemUtil {
double width(const QWidget* view);
double height(const QWidget* view);
// The size of a box dialog: `width` wide and `heightShare` of the root window's height.
QSize boxSize(int width, double heightShare);
}  // namespace SystemUtil
