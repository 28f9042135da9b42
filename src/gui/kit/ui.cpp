/*
 * Sets the application-wide look and supplies small helpers for accent colours, label text and
 * window sizes. The root window given to setRoot is the fallback for the size functions, which
 * yield 0 while there is none. The accent is read from the global value on each call, but the
 * palette receives it only when applyLook runs.
 */
#include "gui/kit/ui.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include "core/app/Global.h"

// The images are compiled into the static GUI library; register them explicitly.
static void initImages() {
    // The macro declares a function at global scope, so it cannot be used inside a namespace.
    // Without this call the linker may drop the resource data of a static library.
    Q_INIT_RESOURCE(resources);
}

namespace ui {
namespace {
// Not an owner: the pointer turns null when the window is destroyed, so root() can return null at
// shutdown as well as before setRoot.
QPointer<QWidget>& rootWidget() {
    static QPointer<QWidget> w;
    return w;
}
}  // namespace

QWidget* root() {
    return rootWidget().data();
}
void setRoot(QWidget* w) {
    rootWidget() = w;
}

void applyLook(QApplication& app) {
    initImages();
    // Without an explicit CJK family, Chinese falls back to Japanese glyph shapes.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10.5);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);

    // Must precede the translator's load, where QLocale() means the default locale set here.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(&app);
    // If no translation is found, Qt's own texts stay untranslated; the unused translator is freed
    // with the application.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    QPalette palette = app.palette();
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::Link, accent());
    QApplication::setPalette(palette);
}

QColor accent() {
    // fromRgba keeps the alpha byte of the stored value, which fromRgb would ignore.
    return QColor::fromRgba(global::color_default);
}

QString accentName() {
    return accent().name();
}

// `alpha` replaces the accent's own alpha. An accent of 0xFF1E88E5 with 0.5 gives "rgba(30, 136,
// 229, 0.5)".
QString accentRgba(double alpha) {
    const QColor c = accent();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(alpha));
}

// An invalid colour changes the size only and leaves the palette as it was.
void setTextLook(QWidget* widget, int pixelSize, const QColor& colour) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
    if (!colour.isValid()) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// True for mouse, wheel, key, touch, tablet and drop events; others, such as focus and paint
// events, give false.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

void setPlainText(QLabel* label, const QString& text) {
    if (!label) return;
    // Set before the text, since a label's default format would guess and could render markup-like
    // text as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

QString buttonText(const QString& text) {
    QString shown = text;
    // Button texts treat a single & as a mnemonic mark, so "A & B" must be passed as "A && B" to
    // show unchanged.
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString buttonText(const QString& text, const QWidget* button, int maxWidth) {
    const QFontMetrics metrics = button ? button->fontMetrics() : QFontMetrics(QFont());
    // Elide first, double afterwards: the other order would measure the extra & characters and
    // could cut a pair in half.
    return buttonText(metrics.elidedText(text, Qt::ElideMiddle, maxWidth));
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    // Tooltips guess their format too, so the text is escaped and made rich text on purpose: "a<b"
    // shows literally, and pre-wrap keeps its line breaks while long lines still wrap.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace ui

namespace SystemUtil {
namespace {
const QWidget* windowOf(const QWidget* view) {
    if (view && view->window()) return view->window();
    return ui::root();
}
}  // namespace

double width(const QWidget* view) {
    const QWidget* w = windowOf(view);
    return w ? w->width() : 0.0;
}
double height(const QWidget* view) {
    const QWidget* w = windowOf(view);
    return w ? w->height() : 0.0;
}

// Only the height follows the root window: a share of 0.35 of an 800-pixel window gives 280.
// Without a root the height is 0.
QSize boxSize(int width, double heightShare) {
    return QSize(width, qRound(height(ui::root()) * heightShare));
}
}  // namespace SystemUtil
