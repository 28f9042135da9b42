/*
 * Runs the whole application once and drives its home window with synthetic clicks and drags, then
 * reads back tabs, menu values, status text, scroll positions and the log. The test functions
 * share that one window and run in the order they are declared, so an early one may rely on what
 * is still untouched, and later ones on the first tab being shown again. Tests about scrolling
 * shrink the window to its minimum size, where the extraction page no longer fits, and start from
 * a known scroll position.
 */
#include <QtTest>

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/LoadView.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/handles.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {
// Goes through the tab bar's own mouse handling instead of setCurrentIndex(), which does nothing
// for a tab that is already current. A tap on the selected tab can therefore be tested too.
void clickTab(QTabBar* tabs, int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}
// Null while page 0 has not been made or is of another class. Only pagesAreMadeOnceAndKept checks
// for that; the other tests use the result directly.
GetVideoActivity* extractionPage(MyHomePage* home) {
    return qobject_cast<GetVideoActivity*>(home->page(0));
}
// Starts at the widget itself and climbs to the nearest QScrollArea. A QPlainTextEdit is only a
// QAbstractScrollArea, so starting from the share field skips the field's own scrolling and finds
// the area of the page around it.
QScrollArea* scrollAreaOf(QWidget* inside) {
    for (QWidget* w = inside; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}
// A left-button drag with real pointer events, in steps of a few pixels.
void drag(QWidget* target, QPoint from, QPoint to, int delayMs = 0) {
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing keeps rounding errors from adding up, and the last step
        // lands exactly on `to`. A drag of 60 pixels moves 5 pixels at a time.
        QTest::mouseMove(target, from + (to - from) * i / kSteps);
        // Waiting runs the event loop, so timers and scrolling can act between two moves. With no
        // delay the moves follow each other at once, as in a quick flick.
        if (delayMs > 0) QTest::qWait(delayMs);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}
}  // namespace

class TestHome : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    // The size the window had right after the start. cleanup() puts it back after each test
    // function and data row, failed ones included, so a shrunken window never reaches the next
    // test.
    QSize startSize;
    MyHomePage* home() const { return app->home(); }

private slots:
    void initTestCase() {
        // No home window yet when the message comes: it is kept for it.
        QVERIFY(fixture.start({}, [] { global::zhuangtailan("早到的消息"); }));
        app = fixture.app();
        startSize = app->size();
    }
    void cleanup() { app->resize(startSize); }
    void cleanupTestCase() { fixture.stop(); }

    void frameAndHeader();
    void clearDataMenuHandsOverValues();
    void statusBar();
    void incrementRunsSelfTest();
    void pagesAreMadeOnceAndKept();
    void tabTapsRefreshOnlyTheFirstTwo();
    void draggingDoesNotSwitchTabs();
    void dragSelectsTextInTheShareField_data();
    void dragSelectsTextInTheShareField();
    void dragOutsideTextFieldsScrollsThePage();
    void buttonsInTheScrollingPageTakeThePressAtOnce();
    void floatingButtonLeavesRowButtonsFree();
    void routes();
    void screenshot();
};

void TestHome::frameAndHeader() {
    QCOMPARE(app->windowTitle(), QStringLiteral("Vidrake解析"));
    QCOMPARE(handles::controllerKey_main.data(), home());
    QTabBar* tabs = home()->tabBar();
    QCOMPARE(tabs->count(), 4);
    const QStringList names{"视频解析", "任务组", "客户端", "个人中心"};
    for (int i = 0; i < 4; ++i) QCOMPARE(tabs->tabText(i), names[i]);
    // The tab bar keeps a fixed size and does not stretch with the window.
    QCOMPARE(tabs->size(), QSize(500, 40));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(home()->deleteMenuButton()->toolTip(), QStringLiteral("清除数据"));
    QCOMPARE(home()->floatingButton()->toolTip(), QStringLiteral("Increment"));
    // A missing or unreadable resource gives a null pixmap without any error, so each image is
    // loaded here to notice it.
    for (const char* image : {":/images/user.png", ":/images/error.png", ":/images/loading.png",
                              ":/images/download.png"})
        QVERIFY2(!QPixmap(QString::fromLatin1(image)).isNull(), image);
    QVERIFY(!home()->findChild<QLabel*>("avatar")->pixmap().isNull());
    // Header 60 high, then a 10-unit gap before the page area; status bar 30 high.
    const QRect area = home()->pageArea()->geometry();
    QCOMPARE(area.top(), MyHomePage::kHeaderHeight + 10);
    // QRect::bottom() is the last row inside the rectangle, hence the -1: in a window 700 high, an
    // area ending at row 669 leaves 700 - 669 - 1 = 30 rows for the status bar.
    QCOMPARE(home()->height() - area.bottom() - 1, MyHomePage::kStatusBarHeight);
    // The action buttons sit at the right end of the header, settings last.
    QVERIFY(home()->settingsButton()->geometry().left() >
            home()->deleteMenuButton()->geometry().right());
    // geometry() is relative to the direct parent, which need not be the home page, so the
    // position is mapped before it is compared with the page's width.
    QVERIFY(home()->deleteMenuButton()->mapTo(home(), QPoint()).x() > home()->width() / 2);
    // The floating button sits over the bottom-right corner of the page area.
    const QRect plus = home()->floatingButton()->geometry();
    QVERIFY(area.contains(plus));
    QVERIFY(plus.right() > area.right() - 100 && plus.bottom() > area.bottom() - 100);
}

// The menu shows one wording and hands over another, paired by position: the entry in texts[i]
// must emit and log values[i]. Reordering the menu means reordering both lists.
void TestHome::clearDataMenuHandsOverValues() {
    QMenu* menu = home()->deleteMenuButton()->menu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    const QStringList texts{"清除所有本地数据,包含下载过的视频", "仅清除本地下载过的视频",
                            "清除云端同步历史数据"};
    const QStringList values{"清除所有数据", "仅清除下载过的视频", "清除云端同步历史记录"};
    QSignalSpy spy(home(), &MyHomePage::deleteRequested);
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(actions[i]->text(), texts[i]);
        // trigger() calls the handlers directly, so signal and log can be checked on the next
        // lines. It must also return while the question is still open: a dialog with a blocking
        // loop of its own would stop the test here, before the cancel button is clicked.
        actions[i]->trigger();
        QCOMPARE(spy.last().at(0).toString(), values[i]);
        QVERIFY(log.contains(values[i]));
        // The local clearings ask first; nothing is cleared when the answer is no.
        if (i < 2) {
            QWidget* ask = guitest::activeDialog();
            QVERIFY(ask);
            QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                              Qt::LeftButton);
            // Waits until the dialog has gone, since the next round would otherwise take the old
            // dialog for its own.
            QTRY_VERIFY(!guitest::activeDialog());
        } else {
            // Logged out, the cloud clearing only leads to the login page.
            QTRY_VERIFY(app->topPage() != home());
            app->pop();
            QTRY_COMPARE(app->topPage(), home());
        }
    }
    // One signal for each entry: answering no does not emit a second time.
    QCOMPARE(spy.size(), 3);
}

// The first comparison needs the message sent during the start to be still on display, so no test
// declared before this one may write to the status bar.
void TestHome::statusBar() {
    QCOMPARE(home()->statusText(), QStringLiteral("早到的消息"));  // shown once the window exists
    global::zhuangtailan("任务组数量:3");
    QCOMPARE(home()->statusText(), QStringLiteral("任务组数量:3"));
    home()->setbottomStatusBar("获取中...");
    // Reads the label itself, so that the text is known to be on the widget and not just in what
    // statusText() returns.
    QCOMPARE(home()->findChild<QLabel*>("statusBar")->text(), QStringLiteral("获取中..."));
}

// The log is read straight after the click, so the self-test has to finish within the click
// handler.
void TestHome::incrementRunsSelfTest() {
    LogCapture log;
    QTest::mouseClick(home()->floatingButton(), Qt::LeftButton);
    QVERIFY(log.contains("最终结果:Kuidas läheb"));
}

void TestHome::pagesAreMadeOnceAndKept() {
    QTabBar* tabs = home()->tabBar();
    QVERIFY(extractionPage(home()));
    QCOMPARE(handles::controllerKey_getVideoActivity.data(), extractionPage(home()));
    // A page is null until its tab is first shown. This holds only as long as no earlier test
    // opens the third tab.
    QVERIFY(!home()->page(2));
    GetVideoActivity* first = extractionPage(home());
    // The text marks this very page: finding it again after two tab changes shows that the page
    // was neither rebuilt nor reset.
    first->input()->setPlainText("留在这里的文字");
    clickTab(tabs, 2);
    QCOMPARE(tabs->currentIndex(), 2);
    QWidget* clients = home()->page(2);
    QVERIFY(clients);
    QCOMPARE(home()->pageArea()->currentWidget(), clients);
    clickTab(tabs, 0);
    QCOMPARE(extractionPage(home()), first);  // kept, with its text
    QCOMPARE(first->input()->toPlainText(), QStringLiteral("留在这里的文字"));
    clickTab(tabs, 2);
    QCOMPARE(home()->page(2), clients);
    clickTab(tabs, 0);
}

// Changes the stored user name behind the page's back and uses the login button's text to tell
// whether a tap made the page read it again.
void TestHome::tabTapsRefreshOnlyTheFirstTwo() {
    QTabBar* tabs = home()->tabBar();
    GetVideoActivity* page = extractionPage(home());
    QSettings* prefs = &testenv::storedPreferences();
    QTRY_COMPARE(page->loginButton()->text(), GetVideoActivity::kLoginPrompt);

    // The pointer has the same name as the namespace `prefs`. Name lookup in front of :: ignores
    // variables, so prefs::kUsername still finds the constant.
    prefs->setValue(prefs::kUsername, "bob");
    clickTab(tabs, 0);  // already selected: still refreshes
    QCOMPARE(page->loginButton()->text(), QStringLiteral("bob"));

    prefs->setValue(prefs::kUsername, "carol");
    clickTab(tabs, 2);
    clickTab(tabs, 3);
    // The store says carol by now, but taps on the third and fourth tab leave the first page as it
    // was, so the old name remains until the first tab is tapped.
    QCOMPARE(page->loginButton()->text(), QStringLiteral("bob"));
    clickTab(tabs, 0);
    QCOMPARE(page->loginButton()->text(), QStringLiteral("carol"));
    prefs->remove(prefs::kUsername);
    clickTab(tabs, 0);
    QCOMPARE(page->loginButton()->text(), GetVideoActivity::kLoginPrompt);
}

// Drags from the right edge to the left in steps of 40 pixels, the gesture that would turn the
// page in a view with swiping.
void TestHome::draggingDoesNotSwitchTabs() {
    QWidget* area = home()->pageArea();
    const int y = area->height() / 2;
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(area->width() - 20, y));
    for (int x = area->width() - 20; x > 20; x -= 40) QTest::mouseMove(area, QPoint(x, y), 5);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, y));
    QCOMPARE(home()->tabBar()->currentIndex(), 0);
    // The expected index is asked of the stack instead of being written as 0, because the position
    // of a page in the stack need not equal its tab number.
    QCOMPARE(area->property("currentIndex").toInt(), home()->pageArea()->indexOf(home()->page(0)));
}

void TestHome::dragSelectsTextInTheShareField_data() {
    QTest::addColumn<int>("endPosition");
    QTest::addColumn<int>("stepDelayMs");
    // A quick drag along the first line, and a slow one down into the third line
    // (mostly downwards, where the page itself could scroll).
    QTest::newRow("quick, along a line") << 16 << 0;
    // The first line has 36 characters and a break, so the second starts at 37 and the third at
    // 41. Position 43 is behind the third line's second character.
    QTest::newRow("slow, down across lines") << 43 << 20;
}

void TestHome::dragSelectsTextInTheShareField() {
    QFETCH(int, endPosition);
    QFETCH(int, stepDelayMs);
    // The share field sits in the page's scroll area, which follows drags elsewhere.
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    GetVideoActivity* page = extractionPage(home());
    QPlainTextEdit* input = page->input();
    QScrollArea* area = scrollAreaOf(input);
    QVERIFY(area);
    // Without room to scroll, the check at the end that the page stayed at 0 would prove nothing.
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    area->verticalScrollBar()->setValue(0);
    input->setPlainText(
        QStringLiteral("看看这个视频 https://v.douyin.com/RH7Gvmr/\n第二行\n复制此链接"));

    QTextCursor at(input->document());
    // cursorRect() uses viewport coordinates, and the viewport is also what receives the mouse
    // events. Two pixels to the right is still in the left part of the first character, so the
    // selection starts at position 0.
    const QPoint from = input->cursorRect(at).center() + QPoint(2, 0);
    at.setPosition(endPosition);
    const QPoint to = input->cursorRect(at).center();
    QVERIFY((to - from).manhattanLength() > 40);
    drag(input->viewport(), from, to, stepDelayMs);

    const QTextCursor selected = input->textCursor();
    QVERIFY(selected.hasSelection());
    QCOMPARE(selected.selectionStart(), 0);
    // The text cursor snaps to the nearest gap between characters, so the end may be off by one.
    QVERIFY2(std::abs(selected.selectionEnd() - endPosition) <= 1,
             qPrintable(selected.selectedText()));
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    input->clear();
}

void TestHome::dragOutsideTextFieldsScrollsThePage() {
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    GetVideoActivity* page = extractionPage(home());
    QScrollArea* area = scrollAreaOf(page->input());
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY2(bar->maximum() > 40, "the page must scroll at the smallest size");
    bar->setValue(0);
    // From the avatar, upwards: the page follows the pointer.
    QWidget* viewport = area->viewport();
    const QPoint from = page->findChild<QLabel*>("avatar")->mapTo(viewport, QPoint(36, 60));
    // Twelve steps of 5 pixels. Half of the way is enough for the check below, as a view may use
    // up the first pixels to recognise the drag.
    drag(viewport, from, from - QPoint(0, 60), 20);
    QTRY_VERIFY(bar->value() >= 30);
    bar->setValue(0);
}

void TestHome::buttonsInTheScrollingPageTakeThePressAtOnce() {
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    GetVideoActivity* page = extractionPage(home());
    QScrollBar* bar = scrollAreaOf(page->input())->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    MaterialButtonEx* copy = page->cell(0)->copyButton();
    QSignalSpy clicked(copy, &QAbstractButton::clicked);
    const QPoint centre = copy->rect().center();
    QTest::mousePress(copy, Qt::LeftButton, {}, centre);
    // No event loop runs between press and check, so a scroll area that holds the press back to
    // see whether a drag follows would fail here.
    QVERIFY(copy->isDown());  // not held back for a drag that may follow
    QTest::mouseRelease(copy, Qt::LeftButton, {}, centre);
    // Exactly one click: the press is not delivered a second time after the release.
    QCOMPARE(clicked.size(), 1);
    bar->setValue(0);
}

void TestHome::floatingButtonLeavesRowButtonsFree() {
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    GetVideoActivity* page = extractionPage(home());
    QScrollArea* area = scrollAreaOf(page->input());
    QWidget* viewport = area->viewport();
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* plus = home()->floatingButton();
    QVERIFY(plus->isVisible());
    // The button, the viewport and the row buttons have different parents, so all rectangles are
    // mapped to the window before they are compared.
    const QRect plusRect(plus->mapTo(app, QPoint()), plus->size());
    QList<MaterialButtonEx*> buttons;
    for (int i = 0; i < 3; ++i)
        buttons << page->cell(i)->actionButton() << page->cell(i)->copyButton();

    // At every scroll position, what shows of a row button stays clear of the "+".
    QSet<MaterialButtonEx*> seenWhole;
    // At least 1, so that the loop below moves on even in a tiny viewport. With a height of 300
    // and a maximum of 130 it visits 0, 50, 100 and 130; the clamp makes the last stop exact, and
    // the loop ends there.
    const int step = std::max(1, viewport->height() / 6);
    for (int value = 0;; value = std::min(value + step, bar->maximum())) {
        bar->setValue(value);
        const QRect shown(viewport->mapTo(app, QPoint()), viewport->size());
        for (MaterialButtonEx* b : buttons) {
            const QRect rect(b->mapTo(app, QPoint()), b->size());
            // Only the part inside the viewport counts. A button scrolled out of view gives an
            // empty rectangle, which intersects nothing and passes.
            const QRect visible = rect & shown;
            QVERIFY2(!visible.intersects(plusRect),
                     qPrintable(QStringLiteral("%1 at scroll %2").arg(b->text()).arg(value)));
            if (visible == rect) seenWhole.insert(b);
        }
        if (value == bar->maximum()) break;
    }
    // Every row button can be brought wholly into view.
    QCOMPARE(seenWhole.size(), buttons.size());
    bar->setValue(0);
}

// A known route puts its page on top before open() returns; an unknown one is refused with false.
void TestHome::routes() {
    QStringList routes = app->routes();
    QVERIFY(routes.contains("/loadview"));
    QVERIFY(app->open("/loadview"));
    QVERIFY(qobject_cast<LoadView*>(app->topPage()));
    app->pop();
    QCOMPARE(app->topPage(), home());
    QVERIFY(!app->open("/nowhere"));
}

void TestHome::screenshot() {
    GetVideoActivity* page = extractionPage(home());
    // Waits for the group selector to show its value, then empties the share field and the status
    // bar, so the picture does not depend on what earlier tests left there.
    QTRY_COMPARE(page->groupSelector()->value(), QStringLiteral("window第一个任务组"));
    page->input()->clear();
    home()->setbottomStatusBar(QString());
    const QString path = guitest::screenshot(app, "home_window");
    QVERIFY(QFileInfo(path).size() > 0);
}

VIDRAKE_TEST_GUI_MAIN(TestHome)
#include "tst_home.moc"
