/*
 * Drives and inspects widgets for tests: it sets up a root window, sends input, closes what is
 * left open, waits for the overlay and turns widgets into pictures whose pixels can be compared.
 * The dialog helpers look at the root's modal layer before Qt's own modal windows. The waiting
 * helpers run the event loop until a condition on the overlay holds, and the pixel helpers build
 * on one RGB32 rendering.
 */
#include "support/GuiTest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPalette>
#include <QPixmap>
#include <QtTest>

#include <cstdlib>

#include <cstdlib>
#include <functional>

#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"

namespace guitest {

QString screenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(VIDRAKE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

void typeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0, so the character travels in the event's text alone; a widget that
        // looks at key codes sees no known key.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

QWidget* activeDialog() {
    if (ModalLayer* layer = ModalLayer::instance())
        if (QWidget* top = layer->topPanel()) return top;
    return QApplication::activeModalWidget();
}

void closeDialogs() {
    // The popup is asked for anew each round, as closing one may delete it or uncover another. Ten
    // rounds at most keep a popup that refuses to close from hanging the test.
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
        QApplication::activePopupWidget()->close();
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 10 && activeDialog(); ++i) {
        if (auto* dialog = qobject_cast<QDialog*>(activeDialog()))
            dialog->reject();
        else
            activeDialog()->close();
        QCoreApplication::processEvents();
    }
}

QWidget* showBareRoot(QSize size) {
    auto* root = new QWidget;
    root->resize(size);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    ui::setRoot(root);
    // The root is registered before the layers are installed on it. On failure it is deleted here,
    // so the caller owns something only when the result is not null.
    if (!Overlay::install(root) || !ModalLayer::install(root)) {
        delete root;
        return nullptr;
    }
    root->show();
    if (!QTest::qWaitForWindowExposed(root)) {
        delete root;
        return nullptr;
    }
    return root;
}

namespace {
QString shownByOverlay() {
    const Overlay* overlay = Overlay::instance();
    if (!overlay) return QStringLiteral("no overlay: the root has none");
    switch (overlay->kind()) {
        case Overlay::Kind::None:
            return QStringLiteral("nothing");
        case Overlay::Kind::Toast:
            return QStringLiteral("a toast: ") + overlay->text();
        case Overlay::Kind::Mask:
            return QStringLiteral("a mask: ") + overlay->text();
    }
    return {};
}
bool waitForOverlay(const std::function<bool(Overlay::Kind)>& done, int timeoutMs,
                    const char* what) {
    // Without an overlay the condition counts as not met, so a missing overlay runs into the
    // timeout rather than passing as "gone".
    const bool reached = QTest::qWaitFor(
        [&] { return Overlay::instance() && done(Overlay::instance()->kind()); }, timeoutMs);
    if (!reached)
        qWarning("the overlay did not %s within %d ms; it shows %s", what, timeoutMs,
                 qPrintable(shownByOverlay()));
    return reached;
}
}  // namespace

bool waitOverlayGone(int timeoutMs) {
    return waitForOverlay([](Overlay::Kind kind) { return kind == Overlay::Kind::None; }, timeoutMs,
                          "go");
}

bool waitMaskGone(int timeoutMs) {
    return waitForOverlay([](Overlay::Kind kind) { return kind != Overlay::Kind::Mask; }, timeoutMs,
                          "lose its mask");
}

QImage rendered(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage drawnIn(QWidget* root, const QWidget* part) {
    // Widget coordinates are used as pixels of the picture, which fits a device pixel ratio of 1.
    return rendered(root).copy(QRect(part->mapTo(root, QPoint(0, 0)), part->size()));
}

// The rectangle must lie inside the image; an empty one gives zero counts.
Ink inkIn(const QImage& image, const QRect& rect) {
    Ink ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (near(p, kWarningRed, 40)) {
                ++ink.red;
            } else if (qRed(p) < 0xA0 && std::abs(qRed(p) - qGreen(p)) < 12 &&
                       std::abs(qGreen(p) - qBlue(p)) < 12) {
                ++ink.grey;
            }
            // Counted apart from the two above, so a warning red pixel adds to both red and other.
            // The bare root's 250 grey is 5 away from white and is not counted.
            if (!near(p, QColor(Qt::white), 6)) ++ink.other;
        }
    }
    return ink;
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb dimmed(QRgb under) {
    // Only the backdrop's alpha is used, which fits a black one: at alpha 0.4 a channel of 250
    // becomes 250 * 0.6 = 150.
    const double keep = 1.0 - ModalLayer::dimColour().alphaF();
    return qRgb(qRound(qRed(under) * keep), qRound(qGreen(under) * keep),
                qRound(qBlue(under) * keep));
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) qFatal("cannot encode a test picture as %s", format);
    return bytes;
}

}  // namespace guitest
