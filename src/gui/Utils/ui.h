#pragma once

#include <QEvent>
#include <QString>

class QApplication;
class QWidget;

// The window every dialog, toast and pop-up belongs to, and the application's look.
namespace ui {

// The application root window (MyApp registers itself; tests register their own).
QWidget* root();
void setRoot(QWidget* root);

// Font "Noto Sans CJK SC", blue accent, Chinese locale and Qt's own texts in Chinese.
void applyLook(QApplication& app);

// Whether an event of this type is user input (pointer, keys, shortcuts, touch,
// tablet, drag and drop): what a mask or a modal panel keeps from the widgets
// beneath it.
bool isInputEvent(QEvent::Type type);

// A button or menu text made from outside data: every "&" shows as itself instead of
// marking a shortcut.
QString buttonText(const QString& text);

}  // namespace ui

// Logical size of the window that holds a view (the root when the view is null).
namespace SystemUtil {
double width(const QWidget* view);
double height(const QWidget* view);
}  // namespace SystemUtil
