// The home window with a dialog or the progress panel open, on a real X server
// without a compositor (Xvfb), read back from the X framebuffer: the window around
// the panel is its own content dimmed (not black, status bar and bottom edge
// included), and the panel is opaque (nothing beneath shows through it).
#include <QtTest>

#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <memory>

#include <QTabBar>
#include "core/app/Global.h"
#include "core/app/progressValues.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/PopupmenuView.h"
#include "gui/kit/ProgressView.h"
#include "gui/kit/alert.h"
#include "gui/kit/check.h"
#include "gui/kit/popTooltip.h"
#include "gui/kit/progress.h"
#include "gui/kit/saveBrowse.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "support/GuiTest.h"

namespace {

// Matches screen pixels by position between a picture taken before a panel or pop-up opens and one
// taken after. For panels, compare() does the judging and returns an empty string or a text
// describing the first mismatch; for pop-ups, the test counts newly black pixels itself. One MyApp
// window serves all rows, and it must not move or change between the two pictures, so each test
// closes what it opened and waits for it to go.
QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Window id 0 means the whole screen, so global widget positions can index the image directly.
// Converting to RGB32 gives both pictures one format without alpha.
QImage screenImage() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

using guitest::dimmed;
using guitest::near;

// Exact black only; a very dark pixel such as #010101 does not count.
bool black(QRgb c) {
    return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
}

// Gives text such as (12,34)=#2196f3 for the failure messages.
QString at(const QPoint& p, QRgb c) {
    return QStringLiteral("(%1,%2)=%3").arg(p.x()).arg(p.y()).arg(QColor(c).name());
}

// What is wrong with `after` (the screen with a panel up) compared with `before`
// (the same screen without it); empty when nothing is.
QString compare(const QImage& before, const QImage& after, const QRect& window, QWidget* panel,
                const QColor& colour) {
    const QRect box = onScreen(panel);
    // The loops below read pixels from the box and the window alike, so a panel that sticks out is
    // reported before anything else.
    if (!window.contains(box)) return QStringLiteral("the panel lies outside the window");
    // A rim of 2 pixels around the panel is left out, as blended edge pixels there match neither
    // the dimmed window nor the panel.
    const QRect around = box.adjusted(-2, -2, 2, 2);

    // Around the panel: the window's own content, dimmed, edge to edge.
    qint64 checked = 0;
    // Mismatches are counted and judged as a share: with 700000 pixels checked, up to 700 may
    // differ. New black pixels get no such allowance, and one is enough to fail.
    qint64 wrong = 0;
    qint64 newBlack = 0;
    QString first;
    for (int y = window.top(); y <= window.bottom(); ++y) {
        for (int x = window.left(); x <= window.right(); ++x) {
            if (around.contains(x, y)) continue;
            ++checked;
            const QRgb was = before.pixel(x, y);
            const QRgb is = after.pixel(x, y);
            // Pixels that were black beforehand, such as text, are not held against the panel.
            if (black(is) && !black(was)) ++newBlack;
            if (!near(is, dimmed(was), 3)) {
                // Only the first mismatch is described, with the colour found and the one
                // expected; later ones just add to the count.
                if (first.isEmpty())
                    first = at({x, y}, is) + QStringLiteral(" instead of ") +
                            QColor(dimmed(was)).name();
                ++wrong;
            }
        }
    }
    if (newBlack > 0)
        return QStringLiteral("%1 pixels around the panel turned black").arg(newBlack);
    // A text caret blinking beneath may differ; nothing more.
    if (wrong * 1000 > checked)
        return QStringLiteral(
                   "%1 of %2 pixels around the panel are not the dimmed window, first %3")
            .arg(wrong)
            .arg(checked)
            .arg(first);
    // The bottom rows (status bar) are dimmed like the rest.
    for (int x = window.left(); x <= window.right(); x += 7) {
        // Samples ten rows, 0 to 27 above the bottom in steps of 3. Every sample has to match,
        // because an undimmed thin strip could be small enough to fit within the share allowed
        // above.
        for (int dy = 0; dy < 30; dy += 3) {
            const QPoint p(x, window.bottom() - dy);
            if (around.contains(p)) continue;
            if (!near(after.pixel(p), dimmed(before.pixel(p)), 3))
                return QStringLiteral("the status bar is not dimmed at ") + at(p, after.pixel(p));
        }
    }

    // The panel: opaque in its own colour at its margins...
    const QRect inner = box.adjusted(4, 4, -4, -4);
    for (int x = inner.left() + 8; x <= inner.right() - 8; ++x)
        for (const int y : {inner.top(), inner.bottom()})
            if (after.pixel(x, y) != colour.rgb())
                return QStringLiteral("the panel's margin is ") + at({x, y}, after.pixel(x, y)) +
                       QStringLiteral(", not ") + colour.name();
    for (int y = inner.top() + 8; y <= inner.bottom() - 8; ++y)
        for (const int x : {inner.left(), inner.right()})
            if (after.pixel(x, y) != colour.rgb())
                return QStringLiteral("the panel's margin is ") + at({x, y}, after.pixel(x, y)) +
                       QStringLiteral(", not ") + colour.name();
    // ...and inside exactly as it draws itself, with nothing from beneath mixed in.
    const QImage own = guitest::rendered(panel);
    // The panel's own rendering uses local coordinates, so the box's corner is added when reading
    // the screen. The outer 12 pixels are left out here. More than one pixel in 200 fails: a 400
    // by 200 panel has 66176 inside, so 330 may differ.
    qint64 inside = 0;
    qint64 differ = 0;
    for (int y = 12; y < box.height() - 12; ++y) {
        for (int x = 12; x < box.width() - 12; ++x) {
            ++inside;
            if (!near(after.pixel(box.left() + x, box.top() + y), own.pixel(x, y), 2)) ++differ;
        }
    }
    if (differ * 200 > inside)
        return QStringLiteral("%1 of %2 pixels inside the panel differ from the panel")
            .arg(differ)
            .arg(inside);
    return QString();
}

}  // namespace

class TestX11Overlays : public QObject {
    Q_OBJECT
private:
    // Created in initTestCase and released in cleanupTestCase, so the window is gone before the
    // test object and the QApplication are.
    std::unique_ptr<MyApp> app;

    // Repaints reach the X server some time after Qt sends them, so a fixed wait that keeps events
    // running comes before every grab.
    QImage settledScreen() {
        QTest::qWait(300);
        return screenImage();
    }

private slots:
    void initTestCase() {
        // The pixels must come from a real X server, so on another platform the whole test stops
        // here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        global::resetForTests();
        app = std::make_unique<MyApp>();
        app->resize(1100, 760);
        app->move(60, 20);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // Startup goes on after the window is exposed; both globals have to be set before the
        // tests use the window.
        QTRY_VERIFY(global::db && global::sharedPreferences);
        // Puts text into the status bar, so the bottom rows hold something whose dimming can be
        // seen.
        global::zhuangtailan(QStringLiteral("状态栏:用来检查底部的变暗"));
        // Parks the pointer in a corner, so hover effects do not make the two pictures differ.
        QTest::mouseMove(app.get(), QPoint(1, 1));
    }
    void cleanupTestCase() { app.reset(); }

    void panelOverTheWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("alert") << "alert";
        QTest::newRow("group chooser") << "check";
        QTest::newRow("folder dialog") << "folder";
        QTest::newRow("progress") << "progress";
    }
    // Takes the picture without a panel, opens the kind the row names, then compares until the
    // screen matches or the attempts run out.
    void panelOverTheWindow() {
        QFETCH(QString, kind);
        // Without focus no caret blinks and no focus frame is drawn in the first picture, which
        // the opened dialog would otherwise change.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        const QImage before = settledScreen();
        const QRect window = onScreen(app.get());
        // compare() reads every pixel of the window from both images, so the window has to lie
        // entirely on the screen.
        QVERIFY(QRect(QPoint(0, 0), before.size()).contains(window));

        QPointer<QDialog> dialog;
        // The widget whose pixels are judged. For the group chooser this is the inner box, since
        // that dialog itself covers the window; for the other kinds it is the dialog.
        QWidget* panel = nullptr;
        QColor colour = Qt::white;
        if (kind == QLatin1String("alert")) {
            dialog = alert::show_ok_canscl(QStringLiteral("删除记录"),
                                           QStringLiteral("确定要删除这条下载记录吗？"), {});
            panel = dialog;
        } else if (kind == QLatin1String("check")) {
            auto rows = std::make_shared<QList<BasicClass>>();
            for (const char* name : {"默认任务组", "旅行素材", "产品评测"}) {
                BasicClass row;
                row.title = QString::fromUtf8(name);
                rows->append(row);
            }
            dialog = check::show(rows, {});
            panel = dialog->findChild<QWidget*>(QStringLiteral("checkBox"));
        } else if (kind == QLatin1String("folder")) {
            dialog = saveBrowse::getSaveDir(QDir::tempPath(), {});
            panel = dialog;
        } else {
            dialog = progress::show_custom(QStringLiteral("下载视频"), {});
            // The values are set after the panel is open, so it has a part-filled bar and a text
            // line when it is pictured.
            progress::listener_progress = 0.42;
            progress::listener_progressInfos = QStringLiteral("正在下载:海边的日落.mp4");
            panel = dialog;
            colour = ProgressView::panelColour();
        }
        QVERIFY(dialog && panel);
        QCOMPARE(guitest::activeDialog(), dialog.data());

        QString problem;
        // A panel may still be settling, so a mismatch is retried with a new grab each time; ten
        // attempts wait about 3 seconds in all. Only the last failing picture is saved.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const QImage after = settledScreen();
            problem = compare(before, after, window, panel, colour);
            if (problem.isEmpty()) break;
            if (attempt == 9) {
                const QString dir = QStringLiteral(VIDRAKE_SCREENSHOT_DIR);
                QDir().mkpath(dir);
                after.save(dir + QStringLiteral("/x11_") + kind + QStringLiteral(".png"));
            }
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (kind == QLatin1String("progress"))
            progress::dismiss();
        else
            dialog->done(QDialog::Rejected);
        // Waits until the dialog is gone, or it would appear in the next row's first picture.
        QTRY_VERIFY(!guitest::activeDialog());
    }

    // Pop-ups are windows of their own: without a compositor nothing may show black
    // in their box (the pointed bubble's corners and pointer, the menu's edges).
    void popupsShowNoBlack_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("title bubble") << "bubble";
        QTest::newRow("card menu") << "menu";
    }
    // Each pop-up is opened over the same home window, and only the band near its edges is
    // compared with the picture taken before.
    void popupsShowNoBlack() {
        QFETCH(QString, kind);
        const QImage before = settledScreen();
        QPointer<QWidget> popup;
        QWidget* anchor = app->home()->tabBar();
        if (kind == QLatin1String("bubble")) {
            auto* text = new QLabel(QStringLiteral("山顶看云海,一生一定要去一次"));
            popup = popTooltip::showPopView(app.get(), text, anchor);
        } else {
            popup = PopupmenuView::popup(app.get(),
                                         {QStringLiteral("下载视频"), QStringLiteral("删除")},
                                         anchor->mapToGlobal(QPoint(200, 30)), {});
        }
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        const QImage after = settledScreen();
        // The outer band of the box: corners, pointer and edges (the text inside is
        // black by design).
        const QRect box = onScreen(popup);
        // The band is 9 pixels wide on each side; everything within this rectangle is skipped.
        const QRect inner = box.adjusted(9, 9, -9, -9);
        qint64 newBlack = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (!inner.contains(x, y) && black(after.pixel(x, y)) && !black(before.pixel(x, y)))
                    ++newBlack;
        // Saved before the check below, because a failing QVERIFY2 returns from the test at once.
        if (newBlack > 0) {
            const QString dir = QStringLiteral(VIDRAKE_SCREENSHOT_DIR);
            QDir().mkpath(dir);
            after.save(dir + QStringLiteral("/x11_popup_") + kind + QStringLiteral(".png"));
        }
        QVERIFY2(newBlack == 0,
                 qPrintable(QStringLiteral("%1 black pixels in the pop-up's box").arg(newBlack)));
        popup->close();
        // The pop-up may be deleted on closing or only hidden, and either is accepted.
        QTRY_VERIFY(!popup || !popup->isVisible());
    }
};

// The platform is read when QApplication is constructed, so it is set before that, and after
// testenv::prepare so that xcb is the value in force. The test object is declared after the
// application and therefore destroyed before it.
int main(int argc, char** argv) {
    testenv::prepare();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ui::applyLook(app);
    TestX11Overlays tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_x11_overlays.moc"
