/*
 * Checks the clients page by clicking through it as a user does and then comparing what the table,
 * the cells, the clipboard, the overlay and the file server hold. Making a page is what reads the
 * table: an empty table is first filled from ServiceSettings with four rows, a filled one is shown
 * as stored. A test therefore empties the table, sets the addresses and only then makes the page,
 * which openFilledPage does in that order. The table, the file server, the opener's record and the
 * window size live on from one test to the next, so counts are compared with a value taken at the
 * start and a changed size is put back. The first test needs a table no page has touched and so
 * must stay first.
 */
#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/flows/ClientActivityState.h"
#include "core/plugin/pluginHost.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PopupmenuView.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/openUri.h"
#include "gui/kit/popTooltip.h"
#include "gui/media/qrcode.h"
#include "gui/models/ClientGridCell.h"
#include "gui/pages/ClientActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "support/AppFixture.h"
#include "support/FileOpenerStandIn.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

// In the order the page stores and shows them, so one index serves for the name, the table row and
// the cell: 2 is the Android entry in all three.
const QStringList kNames{QStringLiteral("Windows电脑"), QStringLiteral("Mac电脑"),
                         QStringLiteral("安卓手机"), QStringLiteral("浏览器网页端")};
// Has characters outside ASCII as well as "?" and "&", so a step that percent-encodes, cuts or
// escapes the address shows up in the copied text and in the decoded QR code.
const QString kLongAddress =
    QStringLiteral("https://例子.example.com/下载/安装包.apk?ver=1.0&渠道=官网");

// Queries the table on each call, so it can stand inside a QTRY check that waits for a row to
// change.
QList<ClientObject> storedClients() {
    return *queryClientObject(*global::db, {}, {}, QStringLiteral("createDate ASC"));
}

QStringList names(const QList<ClientObject>& list) {
    QStringList out;
    for (const ClientObject& c : list) out << c.name;
    return out;
}

// The QR pop-up is a window of its own, so its place can be compared with a cell's only in screen
// coordinates.
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What a QR reader sees in an image: the image laid on white, decoded by zbarimg.
QString decodeQr(const QImage& image, const QString& path) {
    // The symbol's ground is transparent and RGB32 has no alpha. Without the white fill the black
    // modules could end up on a dark ground and not be readable.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&flat).drawImage(0, 0, image);
    // Failures here and below come back as text in angle brackets. The caller compares the result
    // with the address, so the cause appears in the failed comparison.
    if (!flat.save(path)) return QStringLiteral("<cannot save %1>").arg(path);
    QProcess zbar;
    // With --raw the output is the bare content without the symbol type in front, so it can be
    // compared with the address directly.
    zbar.start(QStringLiteral("zbarimg"), {"--raw", "-q", "--nodbus", path});
    if (!zbar.waitForFinished(30000)) return QStringLiteral("<zbarimg did not finish>");
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    // Takes off the one line end zbarimg puts after a symbol; a line end that belongs to the
    // content itself would stay.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

}  // namespace

// The clients page: the table's first fill, the grid, and the four menus against a
// real database, a local file server, the real path-opener plug-in with a recording
// file manager, and zbarimg reading the QR codes back.
class TestClients : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    // Lives from initTestCase to cleanupTestCase, so its request count runs on through all the
    // tests.
    FileServer* files = nullptr;
    QTemporaryDir scratch;
    FileOpenerStandIn opener;  // what the plug-in was asked to open
    QString downloads;         // the save folder
    // Set while this class may delete the page. It has to be null when the home window made the
    // page, because openPage deletes whatever is here.
    ClientActivity* page = nullptr;

    Overlay* overlay() const { return Overlay::instance(); }
    // Changes the settings only. Rows already in the table keep the addresses they were stored
    // with, so this has an effect on a page only if it comes before the fill.
    static void setAddresses(const QString& windows, const QString& mac, const QString& android,
                             const QString& web) {
        ServiceSettings& s = ServiceSettings::current();
        s.clientWindowsUrl = windows;
        s.clientMacosUrl = mac;
        s.clientAndroidUrl = android;
        s.clientWebUrl = web;
    }
    // A fresh page over what the table holds now (the page reads when it is made).
    void openPage() {
        // The old page goes first, which also takes it out of the page area; on the first call the
        // pointer is null and nothing happens.
        delete page;
        page = new ClientActivity(app->home()->pageArea());
        app->home()->pageArea()->addWidget(page);
        app->home()->pageArea()->setCurrentWidget(page);
        // Lets the posted layout and show events run, so the cells have their places when the
        // caller looks at them.
        QCoreApplication::processEvents();
    }
    // A fresh page over an empty table, filled with these addresses.
    void openFilledPage(const QString& windows, const QString& mac, const QString& android,
                        const QString& web) {
        QCOMPARE(global::db->remove(QStringLiteral("ClientObject")), QString());
        // Has to come between emptying the table and making the page: the page copies the
        // addresses into the rows while it is being made.
        setAddresses(windows, mac, android, web);
        openPage();
        QCOMPARE(names(storedClients()), kNames);
        QCOMPARE(page->cells().size(), 4);
    }
    // Gives null when the cell has no menu or the menu is not visible within five seconds; callers
    // check for that before using it.
    QMenu* openMenu(int cell) {
        PopupmenuView* menuView = page->cells().at(cell)->menuView();
        // In a low window the second row of cells lies outside the view, so the button is scrolled
        // into sight before it is pressed.
        page->scrollArea()->ensureWidgetVisible(menuView);
        QTest::mouseClick(menuView->button(), Qt::LeftButton);
        QMenu* menu = menuView->menu();
        if (menu && !QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) return nullptr;
        return menu;
    }
    // Compares the text kept as the action's data, the same value choose looks for, and leaves out
    // separators.
    static QStringList entries(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out << a->data().toString();
        return out;
    }
    // Chooses a menu entry of a cell with the mouse, as the user does.
    void choose(int cell, const QString& text) {
        QMenu* menu = openMenu(cell);
        QVERIFY(menu);
        for (QAction* a : menu->actions()) {
            if (a->data().toString() == text) {
                // Presses the middle of the entry's own rectangle, so the choice goes through the
                // menu's mouse handling and not through a direct trigger. The loop ends here
                // because a chosen entry can lead to the cells, and their menus, being made anew.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        }
        QFAIL(qPrintable("no menu entry " + text));
    }
    // The order matters: a dialog still open belongs to work that may yet put up a notice, so it
    // is waited for first. The overlay is then dismissed, not sat out, and the last wait makes
    // sure the next test starts without it.
    void waitQuiet() {
        QTRY_VERIFY_WITH_TIMEOUT(!guitest::activeDialog(), 15000);
        loading::dismiss();
        QVERIFY(guitest::waitOverlayGone());
    }
    // Rows come oldest first, the same order as the cells, so a cell's index is also its row. The
    // table must hold that row: at() does not accept an index past the end.
    QString storedPath(int row) const { return storedClients().at(row).path; }

private slots:
    void initTestCase() {
        QVERIFY(opener.install(scratch.path()));
        // Asked for at the start, so a machine without the tool gives one clear message in place
        // of several puzzling QR failures.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(),
                 "zbarimg is missing (scripts/install-deps.sh installs zbar-tools)");

        files = new FileServer();
        // Starts from default settings, so each address in a test is one the test has set.
        ServiceSettings::current() = ServiceSettings();
        pluginHost::registerPlugins();
        QVERIFY(pluginHost::appHost()->load(QStringLiteral(VIDRAKE_PLUGIN_PATH),
                                            pluginHost::kPathOpenerExport));
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
        // The name has Chinese characters and a space, so saving a file and handing the folder to
        // the plug-in are both tried with such a path.
        downloads = scratch.filePath(QStringLiteral("下载 目录"));
        QVERIFY(QDir().mkpath(downloads));
        global::defaultDir = downloads;
    }
    void cleanupTestCase() {
        // The page is a child of the home window's page area and is deleted while that window
        // still exists; the other way round the window could take it along and leave this pointer
        // stale.
        delete page;
        fixture.stop();
        delete files;
    }
    void init() { waitQuiet(); }
    // The QR pop-up is neither a dialog nor the overlay, so waitQuiet alone would leave it open
    // for the next test.
    void cleanup() {
        popupTipsview::dismiss();
        waitQuiet();
    }

    void firstVisitFillsTheTableOnce();
    void laterStartShowsTheStoredRowsOldestFirst();
    void fillIsAllOrNothing();
    void missingPictureStillDraws();
    void installerDownloadThenOpen();
    void downloadKeepsThePlace();
    void failedDownloadLeavesThePathEmpty();
    void copyLinkOnAllFour();
    void unsetAddressesSaySo();
    void malformedAddresses();
    void qrPopupNextToTheAndroidCell_data();
    void qrPopupNextToTheAndroidCell();
    void qrPayloadBeyondCapacity();
    void narrowWindowHasNoSidewaysScroll();
};

void TestClients::firstVisitFillsTheTableOnce() {
    // Holds only because Qt Test runs the slots in the order they are declared and no earlier test
    // has made a page.
    QVERIFY(storedClients().isEmpty());
    setAddresses(files->url("/file/100"), files->url("/file/200"),
                 QStringLiteral("https://dl.example.com/vidrake.apk"),
                 QStringLiteral("https://web.example.com/"));
    MyHomePage* home = app->home();
    // The page is not made until its tab is first chosen, so the addresses set above are there in
    // time for the fill.
    QVERIFY(!home->page(2));
    QTabBar* tabs = home->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    page = nullptr;
    auto* shown = qobject_cast<ClientActivity*>(home->page(2));
    QVERIFY(shown);
    QCOMPARE(home->pageArea()->currentWidget(), shown);

    // Exactly the four entries, in order, each a time of its own.
    const QList<ClientObject> stored = storedClients();
    QCOMPARE(names(stored), kNames);
    const QStringList images{"images/windows.png", "images/mac.png", "images/android.png",
                             "images/web.png"};
    // The ending is what the saved installer's name gets, as in ".msi" for the first. The web
    // entry has none: its menu offers opening, not downloading.
    const QStringList endings{"msi", "dmg", "apk", ""};
    const QStringList urls{files->url("/file/100"), files->url("/file/200"),
                           "https://dl.example.com/vidrake.apk", "https://web.example.com/"};
    QSet<QString> keys;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(stored[i].imageUrl, images[i]);
        QCOMPARE(stored[i].endStr, endings[i]);
        QCOMPARE(stored[i].url, urls[i]);
        QCOMPARE(stored[i].path, QString());
        QVERIFY(!stored[i].key.isEmpty());
        keys.insert(stored[i].key);
        // The times must differ strictly, since the list is sorted by createDate alone and equal
        // times would leave the order open.
        if (i > 0) QVERIFY(stored[i].createDate > stored[i - 1].createDate);
    }
    QCOMPARE(keys.size(), 4);

    // The grid: the heading, three cells per row, in list order, with their menus.
    QCOMPARE(shown->heading()->text(), QStringLiteral("支持多个系统客户端,支持账号同步历史云数据"));
    QCOMPARE(shown->heading()->font().pixelSize(), 18);
    const QList<ClientGridCell*>& cells = shown->cells();
    QCOMPARE(cells.size(), 4);
    const QList<QStringList> menus{{"下载", "复制链接"},
                                   {"下载", "复制链接"},
                                   {"扫码安装", "复制链接"},
                                   {"在浏览器打开", "复制链接"}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(cells[i]->client().key, stored[i].key);
        QCOMPARE(cells[i]->nameLabel()->shownText(), kNames[i]);
        QCOMPARE(cells[i]->nameLabel()->font().pixelSize(), 16);
        QCOMPARE(cells[i]->size(), QSize(280, 360));
        QCOMPARE(cells[i]->pictureView()->size(), QSize(260, 260));
        QVERIFY2(cells[i]->hasPicture(), qPrintable(stored[i].imageUrl));
        QCOMPARE(cells[i]->menuView()->button()->text(), QStringLiteral("详情"));
        QVERIFY(cells[i]->isVisible());
    }
    // A cell is 280 wide and the gap 10, so columns start 290 apart; the fourth cell begins a new
    // row 360 + 10 = 370 below the first.
    QCOMPARE(cells[1]->x() - cells[0]->x(), 290);
    QCOMPARE(cells[2]->x() - cells[1]->x(), 290);
    QCOMPARE(cells[1]->y(), cells[0]->y());
    QCOMPARE(cells[2]->y(), cells[0]->y());
    QCOMPARE(cells[3]->x(), cells[0]->x());
    QCOMPARE(cells[3]->y() - cells[0]->y(), 370);
    // The grid is centred on the page.
    const QRect grid(cells[0]->mapTo(shown, QPoint(0, 0)), QSize(3 * 280 + 2 * 10, 1));
    QVERIFY(qAbs(grid.center().x() - shown->rect().center().x()) <= 8);
    guitest::screenshot(app, "clients_page");
    // Lent to openMenu, which works on this member. It is set back to null below, before openPage
    // would delete it.
    page = shown;
    for (int i = 0; i < 4; ++i) {
        QMenu* menu = openMenu(i);
        QVERIFY(menu);
        QCOMPARE(entries(menu), menus[i]);
        menu->close();
    }

    // Another tab and back: the same page, nothing added.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCOMPARE(home->page(2), shown);
    QCOMPARE(storedClients().size(), 4);
    page = nullptr;  // the home window owns it

    // A later start (a new page over the same table) adds nothing either.
    openPage();
    QCOMPARE(storedClients().size(), 4);
    QCOMPARE(page->cells().size(), 4);
    for (int i = 0; i < 4; ++i) QCOMPARE(page->cells()[i]->client().key, stored[i].key);
}

void TestClients::laterStartShowsTheStoredRowsOldestFirst() {
    QCOMPARE(global::db->remove(QStringLiteral("ClientObject")), QString());
    // Stored newest first; the addresses are the ones written then.
    for (int i = 3; i >= 0; --i) {
        // Inserted in the opposite order of their times: entry 3 goes in first with 1003, entry 0
        // last with 1000. Only sorting by createDate, not the order of insertion, brings them back
        // to the order of kNames.
        ClientObject c;
        c.name = kNames[i];
        c.url = QStringLiteral("https://old.example.com/%1").arg(i);
        c.createDate = 1000 + i;
        QVERIFY(insertClientObject(*global::db, c));
    }
    // Differs from each stored address, so a page that refilled or updated the rows from the
    // settings would be noticed.
    setAddresses(QStringLiteral("https://new.example.com/w"), {}, {}, {});
    openPage();
    QCOMPARE(storedClients().size(), 4);
    QCOMPARE(names(page->state()->clients()), kNames);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(page->cells()[i]->client().name, kNames[i]);
        QCOMPARE(page->cells()[i]->client().url,
                 QStringLiteral("https://old.example.com/%1").arg(i));
    }
}

void TestClients::fillIsAllOrNothing() {
    QCOMPARE(global::db->remove(QStringLiteral("ClientObject")), QString());
    // The third insert fails.
    QCOMPARE(
        global::db->execute(QStringLiteral(
            "CREATE TRIGGER failThird BEFORE INSERT ON ClientObject WHEN NEW.name = '安卓手机' "
            "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END")),
        QString());
    // Also drops the trigger when a check ends the test early, so later fills are not hit by it.
    // IF EXISTS covers the normal course, where the test has dropped it already.
    const auto dropTrigger = qScopeGuard(
        [] { global::db->execute(QStringLiteral("DROP TRIGGER IF EXISTS failThird")); });
    setAddresses(QStringLiteral("https://a.example.com/w.msi"), {}, {}, {});
    // Must exist before the page is made, because the fill and its error message happen during
    // that call.
    LogCapture log;
    openPage();
    QVERIFY(log.contains(QStringLiteral("disk trouble")));
    QVERIFY(storedClients().isEmpty());
    QVERIFY(page->cells().isEmpty());

    // Once the trouble is gone, the next visit stores all four.
    QCOMPARE(global::db->execute(QStringLiteral("DROP TRIGGER failThird")), QString());
    // Nothing of the failed attempt is left, so the page finds an empty table and treats this as a
    // first visit.
    openPage();
    QCOMPARE(names(storedClients()), kNames);
    QCOMPARE(page->cells().size(), 4);
}

void TestClients::missingPictureStillDraws() {
    ClientObject c;
    c.name = QStringLiteral("<b>没有图片</b>的一个非常非常非常长的客户端名字");
    c.imageUrl = QStringLiteral("images/none.png");
    // A cell on its own, without a page or a table row. Nothing is chosen from its menu, so the
    // callback can stay empty.
    ClientGridCell cell(c, 0, ClientActivityState::menuAt(0), {});
    cell.show();
    QVERIFY(!cell.hasPicture());
    const QImage shot = cell.grab().toImage();
    const QPoint inPicture = cell.pictureView()->geometry().center();
    // The middle of the picture area must have this plain colour: with no image to draw, the area
    // is still painted.
    QCOMPARE(QColor(shot.pixel(inPicture)), QColor(0xEC, 0xEF, 0xF1));
    // The name is plain text on one line, cut with an ellipsis.
    const QString shownName = cell.nameLabel()->shownText();
    QVERIFY(!shownName.contains(QLatin1Char('\n')));
    // The tags show up as typed, which would not be so if the label took the name for rich text.
    QVERIFY(shownName.startsWith(QStringLiteral("<b>没有图片</b>")));
    QVERIFY(shownName.endsWith(QStringLiteral("…")));
}

// Goes through the three cases of the download entry: no stored path fetches the file, a path
// whose file exists only opens the folder, and a path whose file has gone fetches again.
void TestClients::installerDownloadThenOpen() {
    openFilledPage(files->url("/file/5000"), files->url("/file/10"), {}, {});
    // The server and the opener have counted since the first test, so the checks below look at the
    // difference.
    const int requests = files->requests();
    const int openedBefore = int(opener.opened().size());

    choose(0, QStringLiteral("下载"));
    QTRY_VERIFY_WITH_TIMEOUT(!storedPath(0).isEmpty(), 15000);
    const QString first = storedPath(0);
    QCOMPARE(QFileInfo(first).absolutePath(), downloads);
    QVERIFY(first.endsWith(QStringLiteral(".msi")));
    QVERIFY(FileServer::holdsPattern(first, 5000));
    QCOMPARE(files->requests(), requests + 1);
    // The page re-reads the list, and the folder opens in the file manager.
    QTRY_COMPARE(page->cells()[0]->client().path, first);
    QTRY_COMPARE(int(opener.opened().size()), openedBefore + 1);
    // What is opened is the folder that holds the file, written with a slash at its end, not the
    // installer itself.
    QCOMPARE(opener.opened().last(), "1:" + downloads + "/");
    waitQuiet();

    // Pressed again it only opens the folder.
    choose(0, QStringLiteral("下载"));
    QTRY_COMPARE(int(opener.opened().size()), openedBefore + 2);
    QCOMPARE(opener.opened().last(), "1:" + downloads + "/");
    QCOMPARE(files->requests(), requests + 1);
    QVERIFY(!guitest::activeDialog());

    // A file removed outside is fetched again.
    QVERIFY(QFile::remove(first));
    QTest::qWait(2);  // the new file is named by the time
    choose(0, QStringLiteral("下载"));
    // Both halves are needed: the old path would satisfy the second one at once, and an empty path
    // the first.
    QTRY_VERIFY_WITH_TIMEOUT(storedPath(0) != first && !storedPath(0).isEmpty(), 15000);
    QVERIFY(FileServer::holdsPattern(storedPath(0), 5000));
    QCOMPARE(files->requests(), requests + 2);
    QTRY_COMPARE(int(opener.opened().size()), openedBefore + 3);
    // The other entries are untouched.
    QCOMPARE(storedPath(1), QString());
}

// The cells are made anew after a download; the reader stays where they were: the
// scroll position and the keyboard focus on the cell's menu.
void TestClients::downloadKeepsThePlace() {
    // Two rows of cells take 360 + 10 + 360 = 730 pixels, more than this height, so the page has
    // something to scroll and a lost position could show.
    app->resize(1200, 600);
    openFilledPage(files->url("/file/10"), {}, {}, {});
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    // The application reports a focus widget only for its active window, so without this the focus
    // could not be checked at all.
    QApplication::setActiveWindow(app);
    page->cells()[0]->menuView()->button()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), page->cells()[0]->menuView()->button());

    choose(0, QStringLiteral("下载"));
    QTRY_VERIFY_WITH_TIMEOUT(!storedPath(0).isEmpty(), 15000);
    // The path is stored before the page reads the list again; once the cell shows it, the new
    // cells are in place. They are fetched through cells() each time because a pointer kept from
    // before the download would be stale.
    QTRY_COMPARE(page->cells()[0]->client().path, storedPath(0));
    waitQuiet();
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(QApplication::focusWidget(), page->cells()[0]->menuView()->button());
    // Puts back the size the other tests start from.
    app->resize(1200, 800);
}

void TestClients::failedDownloadLeavesThePathEmpty() {
    openFilledPage(files->url("/file/10"), files->url("/status/404"), {}, {});
    const int requests = files->requests();
    const int openedBefore = int(opener.opened().size());
    choose(1, QStringLiteral("下载"));
    QTRY_COMPARE_WITH_TIMEOUT(
        overlay()->text(), QStringLiteral("网络请求错误:服务器返回错误码 404(文件不存在)"), 15000);
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(storedPath(1), QString());
    QCOMPARE(page->cells()[1]->client().path, QString());
    QCOMPARE(int(opener.opened().size()), openedBefore);
    QCOMPARE(files->requests(), requests + 1);
    // The star after the ending also finds a partly written file that carries a further suffix.
    QVERIFY(QDir(downloads).entryList({"*.dmg*"}, QDir::Files).isEmpty());
    waitQuiet();

    // The next press starts a new download.
    choose(1, QStringLiteral("下载"));
    // waitQuiet has removed the first notice, so the toast waited for below comes from this second
    // attempt. The request count shows that the failure was not simply remembered.
    QTRY_COMPARE_WITH_TIMEOUT(files->requests(), requests + 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(overlay()->kind(), Overlay::Kind::Toast, 15000);
    QCOMPARE(storedPath(1), QString());
}

void TestClients::copyLinkOnAllFour() {
    const QStringList urls{files->url("/file/1"), QStringLiteral("https://mac.example.com/a&b.dmg"),
                           kLongAddress, QStringLiteral("https://web.example.com/?q=1")};
    openFilledPage(urls[0], urls[1], urls[2], urls[3]);
    for (int i = 0; i < 4; ++i) {
        // The clipboard gets other text and the overlay is cleared in each round; otherwise the
        // result of the round before could pass for this one's.
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        loading::dismiss();
        QTRY_COMPARE(overlay()->kind(), Overlay::Kind::None);
        choose(i, QStringLiteral("复制链接"));
        QCOMPARE(QGuiApplication::clipboard()->text(), urls[i]);
        QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
        QCOMPARE(overlay()->text(), QStringLiteral("已复制"));
    }
}

void TestClients::unsetAddressesSaySo() {
    // Unset (and blank) addresses are stored as they are, and every action says that
    // no address is configured instead of acting on nothing.
    openFilledPage({}, QStringLiteral("   "), {}, {});
    const QList<ClientObject> stored = storedClients();
    QCOMPARE(stored[0].url, QString());
    QCOMPARE(stored[2].url, QString());
    QCOMPARE(stored[3].url, QString());

    QList<QUrl> launched;
    // Records the address and reports success instead of starting a browser, so an unset address
    // that got this far would be seen in the list.
    const auto previous = std::exchange(global::environment().launch, [&](const QUrl& url) {
        launched << url;
        return true;
    });
    struct Case {
        int cell;
        QString entry;
        QString toast;
    };
    // The wording depends on the client and not on the action: copying from cell 3 names the web
    // address just as opening it does, while cells 0 to 2 name the download address. Cell 1 holds
    // only spaces and must be treated like the empty ones.
    const QList<Case> cases{
        {0, "下载", "未配置下载地址"},     {1, "下载", "未配置下载地址"},
        {2, "扫码安装", "未配置下载地址"}, {3, "在浏览器打开", "未配置网页地址"},
        {0, "复制链接", "未配置下载地址"}, {1, "复制链接", "未配置下载地址"},
        {2, "复制链接", "未配置下载地址"}, {3, "复制链接", "未配置网页地址"},
    };
    const int requests = files->requests();
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        loading::dismiss();
        QTRY_COMPARE(overlay()->kind(), Overlay::Kind::None);
        choose(c.cell, c.entry);
        QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
        QVERIFY2(overlay()->text() == c.toast, qPrintable(c.entry + ": " + overlay()->text()));
        QVERIFY(!guitest::activeDialog());  // no save folder, no progress
        QVERIFY(!popupTipsview::current());
        // The earlier text must survive: an unset address may not overwrite the clipboard with
        // nothing.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的内容"));
    }
    global::environment().launch = previous;
    QVERIFY(launched.isEmpty());
    QCOMPARE(files->requests(), requests);
    for (const ClientObject& c : storedClients()) QCOMPARE(c.path, QString());
}

void TestClients::malformedAddresses() {
    const QString badInstaller = QStringLiteral("ht!tp://坏 地址/安装包.msi");
    const QString badAndroid = QStringLiteral("不是地址 <script>&%%%");
    const QString badWeb = QStringLiteral("::::");
    // The fill stores these texts without checking them; each action deals with a bad address in
    // its own way when it is chosen.
    openFilledPage(badInstaller, files->url("/file/1"), badAndroid, badWeb);

    // The download refuses the address and keeps the path empty.
    choose(0, QStringLiteral("下载"));
    QTRY_COMPARE_WITH_TIMEOUT(overlay()->text(), QStringLiteral("请求错误:无效的下载地址"), 15000);
    QCOMPARE(storedPath(0), QString());
    waitQuiet();

    // The QR code holds the text as it is.
    choose(2, QStringLiteral("扫码安装"));
    // The pointer clears itself when the widget is destroyed, so the wait for it further down
    // proves that the pop-up is gone and not merely hidden.
    QPointer<QWidget> bubble = popupTipsview::current();
    QVERIFY(bubble);
    auto* view = bubble->findChild<qrcode::QrImageView*>();
    QVERIFY(view);
    QCOMPARE(decodeQr(bubble->grab().toImage(), scratch.filePath("bad.png")), badAndroid);
    popupTipsview::dismiss();
    QTRY_VERIFY(!bubble);

    // An address the browser cannot open is copied instead.
    QList<QUrl> launched;
    const auto previous = std::exchange(global::environment().launch, [&](const QUrl& url) {
        launched << url;
        return true;
    });
    choose(3, QStringLiteral("在浏览器打开"));
    // Put back before any check can leave the function, because the recorder refers to the local
    // list.
    global::environment().launch = previous;
    // The address is turned down before the launcher is called, so the copy does not depend on a
    // launch that failed.
    QVERIFY(launched.isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), badWeb);
    QCOMPARE(overlay()->text(), QStringLiteral("已复制网址,请到浏览器粘贴打开网址链接"));
}

void TestClients::qrPopupNextToTheAndroidCell_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << QStringLiteral("https://dl.example.com/vidrake.apk");
    QTest::newRow("chinese and query") << kLongAddress;
}

void TestClients::qrPopupNextToTheAndroidCell() {
    QFETCH(QString, address);
    openFilledPage(files->url("/file/1"), files->url("/file/2"), address,
                   QStringLiteral("https://web.example.com/"));
    // "在浏览器打开" opens the web client's address.
    QList<QUrl> launched;
    const auto previous = std::exchange(global::environment().launch, [&](const QUrl& url) {
        launched << url;
        return true;
    });
    choose(3, QStringLiteral("在浏览器打开"));
    global::environment().launch = previous;
    QCOMPARE(launched, QList<QUrl>{QUrl(QStringLiteral("https://web.example.com/"))});
    // Entries that do not belong to a client do nothing.
    page->state()->onMenu(page->cells()[0]->client(), 0, QStringLiteral("扫码安装"));
    QVERIFY(!popupTipsview::current());

    choose(2, QStringLiteral("扫码安装"));
    QPointer<QWidget> bubble = popupTipsview::current();
    QVERIFY(bubble);
    QTRY_VERIFY(bubble->isVisible());

    // Next to the Android cell's "详情", pointing at it, and at no other cell.
    const QRect anchor = globalRect(page->cells()[2]->menuView());
    const QRect box = bubble->geometry();
    // QRect::bottom() is the last row inside the rectangle. With an anchor from 100 to 129, a
    // pop-up touching it starts at 130 and gives a difference of 1; up to 4 is allowed. Above the
    // anchor the same is measured the other way round.
    const bool below = box.top() >= anchor.bottom() && box.top() - anchor.bottom() <= 4;
    const bool above = box.bottom() <= anchor.top() && anchor.top() - box.bottom() <= 4;
    QVERIFY2(below || above, qPrintable(QStringLiteral("anchor %1,%2 %3x%4; pop-up %5,%6 %7x%8")
                                            .arg(anchor.x())
                                            .arg(anchor.y())
                                            .arg(anchor.width())
                                            .arg(anchor.height())
                                            .arg(box.x())
                                            .arg(box.y())
                                            .arg(box.width())
                                            .arg(box.height())));
    for (int i = 0; i < 4; ++i) {
        const int x = globalRect(page->cells()[i]->menuView()).center().x();
        // The pop-up must span the middle of the Android cell's button and of no other. Cell 3
        // stands below cell 0 and so has the same x as that one.
        QCOMPARE(box.left() <= x && x <= box.right(), i == 2);
    }
    // A fifth of the window: 1200 / 5 = 240, less than the 290 between two columns, so it cannot
    // reach the middle of two cells at once.
    QCOMPARE(box.width(), qRound(app->width() / 5.0));

    // Title bar, grey hint, code.
    auto* title = bubble->findChild<TitleCloseView*>();
    QVERIFY(title);
    QCOMPARE(title->title(), QStringLiteral("扫码安装"));
    auto* hint = bubble->findChild<QLabel*>(QStringLiteral("qrHint"));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("用扫一扫扫码"));
    QCOMPARE(hint->font().pixelSize(), 14);
    QVERIFY(hint->palette().color(QPalette::WindowText).lightness() > 120);
    auto* view = bubble->findChild<qrcode::QrImageView*>();
    QVERIFY(view);
    QVERIFY(title->geometry().bottom() < hint->geometry().top());
    QVERIFY(hint->geometry().bottom() < view->geometry().top());

    // The symbol: black modules on a transparent ground with a quiet border of ten
    // modules, drawn with whole pixels per module, at least two so readers cope.
    const QImage& symbol = view->symbol();
    // The symbol has one pixel per module, so module counts are pixel positions. With a border of
    // 10 and a code of 25 modules the image is 45 wide: 9 is the last quiet column, 10 the first
    // of the code, 34 its last and 35 quiet again.
    const int q = qrcode::kQuietModules;
    QCOMPARE(symbol.width(), symbol.height());
    QCOMPARE(qAlpha(symbol.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(symbol.pixel(q - 1, q - 1)), 0);
    QCOMPARE(symbol.pixel(q, q), qRgba(0, 0, 0, 255));  // the finder pattern's corner
    QCOMPARE(symbol.pixel(symbol.width() - q - 1, q), qRgba(0, 0, 0, 255));
    QCOMPARE(qAlpha(symbol.pixel(symbol.width() - q, q)), 0);
    QVERIFY(view->scale() >= 2);
    // Each module gets the same whole number of pixels; a stretched symbol would have modules of
    // uneven width.
    QCOMPARE(view->symbolRect().width(), view->scale() * symbol.width());
    QVERIFY(view->width() <= qrcode::kRequestedSize);

    // What the user sees reads back as exactly the address.
    const QImage shot = bubble->grab().toImage();
    // The pop-up is a window of its own: the screenshot lays it over the page.
    const QString scene = guitest::screenshot(
        app, QStringLiteral("clients_qr_popup_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QImage composed(scene);
    // The pop-up's screen position is turned into the window's coordinates to paint it where the
    // user sees it. This picture is for looking at only; the decoding below uses the grab of the
    // pop-up.
    QPainter(&composed).drawImage(app->mapFromGlobal(box.topLeft()), shot);
    composed.save(scene);
    QCOMPARE(decodeQr(shot, scratch.filePath("qr.png")), address);

    // The close button closes it.
    QTest::mouseClick(title->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!bubble);
    QCOMPARE(popupTipsview::current(), nullptr);
}

void TestClients::qrPayloadBeyondCapacity() {
    // Level L holds 2953 bytes in the largest symbol; one more cannot be encoded.
    const QString prefix = QStringLiteral("https://dl.example.com/");
    // The prefix has 23 characters, so 2930 letters follow. All of them are ASCII, which makes the
    // number of characters also the number of bytes.
    const QString fits = prefix + QString(2953 - prefix.size(), QLatin1Char('a'));
    const QString tooLong = fits + QStringLiteral("b");
    const std::optional<QImage> largest = qrcode::encode(fits);
    QVERIFY(largest);
    // A symbol of version v has 17 + 4 * v modules on a side, for version 40 that is 177, and the
    // quiet border is added on both sides.
    QCOMPARE(largest->width(), 177 + 2 * qrcode::kQuietModules);  // version 40
    QString error;
    QVERIFY(!qrcode::encode(tooLong, &error));
    QVERIFY(error.contains(QStringLiteral("超出二维码的容量")));
    // An empty text is refused as well, although it would fit.
    QVERIFY(!qrcode::encode(QString(), &error));

    openFilledPage({}, {}, tooLong, {});
    choose(2, QStringLiteral("扫码安装"));
    QPointer<QWidget> bubble = popupTipsview::current();
    QVERIFY(bubble);
    // The pop-up still opens, but with a message in the place of the code.
    QVERIFY(!bubble->findChild<qrcode::QrImageView*>());
    auto* message = bubble->findChild<QLabel*>(QStringLiteral("qrMessage"));
    QVERIFY(message);
    QVERIFY(message->isVisible());
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QCOMPARE(
        message->text(),
        QStringLiteral("地址太长,超出二维码的容量,无法生成二维码\n(2954 字节,最多 2953 字节)"));
    guitest::screenshot(bubble, QStringLiteral("clients_qr_too_long"));
}

// Three cells per row within wide margins; a narrower window first loses the margins,
// then cells per row, and never scrolls sideways, and every cell stays reachable by scrolling down.
void TestClients::narrowWindowHasNoSidewaysScroll() {
    // Works with whatever table the earlier tests left: stored rows are shown and an empty table
    // is filled, so there are four cells in either case.
    openPage();
    ClientActivity* clients = page;
    // Three cells need 860 pixels. A window of 1000 still has them once the margins shrink; one of
    // 860 has nothing to spare for anything beside the cells and goes down to two.
    for (const auto& [width, columns] :
         {std::pair{1200, 3}, std::pair{1000, 3}, std::pair{860, 2}}) {
        app->resize(width, 600);
        QTRY_COMPARE(clients->columns(), columns);
        // A maximum of 0 means there is no sideways range at all, which says more than a hidden
        // scroll bar would.
        QTRY_COMPARE(clients->scrollArea()->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(clients->cells().size(), 4);
        const QWidget* last = clients->cells().last();
        // Whole-number division turns the top edge into a row: 370 / 370 = 1. The fourth cell has
        // index 3 and belongs in row 3 / 3 = 1 with three columns and in row 3 / 2 = 1 with two.
        QCOMPARE(last->geometry().top() / (ClientGridCell::kHeight + ClientActivity::kSpacing),
                 3 / columns);
    }
    app->resize(1200, 800);
    QTRY_COMPARE(clients->columns(), 3);
}

VIDRAKE_TEST_GUI_MAIN(TestClients)
#include "tst_clients.moc"
