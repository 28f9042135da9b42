#pragma once

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include "gui/kit/ui.h"
#include "support/TestEnv.h"

namespace guitest {

// Writes a PNG of the widget into the build tree's screenshots folder and returns
// its path.
QString screenshot(QWidget* widget, const QString& name);

// Types text into the focused widget one key event per character (Qt's keyClicks
// cannot send Chinese characters).
void typeText(QWidget* target, const QString& text);

// The panel on top of the root's modal layer (where dialogs open), else a modal
// dialog window, or null.
QWidget* activeDialog();

// Closes what is still open over the window: pop-up menus, then dialogs and panels
// (a dialog is rejected, anything else closed), one at a time.
void closeDialogs();

// A plain window, 250 grey, made the root with the overlay and the modal layer
// installed, shown at `size`; null when the window system did not expose it. The
// caller owns it.
QWidget* showBareRoot(QSize size);

// ---- The overlay: toasts and loading masks ---------------------------------------
// Each returns whether it came to pass within the time, and says on the log what the
// overlay shows when it did not: QVERIFY(guitest::waitOverlayGone()).

// Waits until the root's overlay shows nothing: no toast, no mask.
[[nodiscard]] bool waitOverlayGone(int timeoutMs = 5000);
// Waits until the root's overlay shows no loading mask (a toast may have replaced it).
[[nodiscard]] bool waitMaskGone(int timeoutMs = 5000);

// ---- Pictures and pixels ---------------------------------------------------------

// The widget drawn by itself, as RGB32.
QImage rendered(QWidget* widget);
// `part` as drawn inside the window `root` (the window's picture cut to the part), in
// the part's coordinates, as RGB32: panels and overlays above the part included.
QImage drawnIn(QWidget* root, const QWidget* part);
// Whether each of red, green and blue of `a` lies within `tolerance` of `b`'s (alpha is
// not compared).
bool near(QRgb a, QRgb b, int tolerance);
inline bool near(QRgb a, const QColor& b, int tolerance) {
    return near(a, b.rgb(), tolerance);
}
// Qt::red and its kind would be taken for a number: write QColor(Qt::red).
bool near(QRgb a, Qt::GlobalColor b, int tolerance) = delete;
// The warning red of the cards and dialogs ("链接已过期", "文件已删除").
inline const QColor kWarningRed{0xE5, 0x39, 0x35};
// What the pixels of `rect` in `image` hold.
struct Ink {
    int red = 0;    // near the warning red
    int grey = 0;   // dark and without colour
    int other = 0;  // anything but white
};
Ink inkIn(const QImage& image, const QRect& rect);
// The colour `under` shows through the modal layer's dimming backdrop.
QRgb dimmed(QRgb under);
// The bytes of `image` in `format` ("PNG", "JPEG") at `quality` (-1: the writer's own);
// aborts the test program when the image cannot be written.
QByteArray encoded(const QImage& image, const char* format, int quality = -1);

}  // namespace guitest

// Test main for widget tests: private home, Qt's offscreen platform, the app's look.
#define VIDRAKE_TEST_GUI_MAIN(TestClass)         \
    int main(int argc, char** argv) {            \
        testenv::prepare();                      \
        qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);            \
        ui::applyLook(app);                      \
        TestClass tc;                            \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }
