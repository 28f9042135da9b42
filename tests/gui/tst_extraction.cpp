/*
 * Drives the extraction page of a running application window with clicks, key presses and
 * input-method events against a scripted parse service, then compares what the page, overlay,
 * status bar, clipboard and database hold. One application, one database and one service last for
 * the whole run, so groups, materials and filled rows left by one test are the starting point of
 * the next. The usual path is to script a reply, put in the share text, press extract, poll the
 * status or a row, and wait for the overlay to go. Tests that swap the service settings, the
 * database pointer or the save folder put them back before they finish.
 */
#include <QtTest>

#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

#include <httplib.h>

#include <chrono>
#include <thread>

#include <QAbstractButton>
#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "core/store/taskGroups.h"
#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "support/AppFixture.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"

namespace {

// The link sits between other text and a closing sentence, so it has to be cut out of the middle.
// Tests expect it to travel as https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F.
const QString kShare = QStringLiteral(
    "2.81 复制打开抖音，看看【旅行日记的作品】海边的日落 # 旅行 https://v.douyin.com/RH7Gvmr/ "
    "复制此链接，打开Dou音搜索，直接观看视频！");
const std::string kCover = "https://p3.example.com/cover/sunset.jpeg";
// The query with its "?", "&" and "=" must come through the reply, the database, the row and the
// clipboard unchanged; extractsIntoCurrentGroup and copyRows compare the whole string.
const std::string kVideo = "https://v3.example.com/play/sunset.mp4?ratio=720p&line=0";

// Newest group first; without a filter it returns all groups. The query result is dereferenced
// directly, so global::db must be set when this is called.
QList<TaskObject> groups(const QString& where = {}) {
    return *queryTaskObject(*global::db, where, {}, "createDate DESC");
}
// Newest first, so right after a successful extraction first() is the row it stored. Tests also
// compare the size before and after to show that a failure stored nothing.
QList<MaterialObject> materials() {
    return *queryMaterialObject(*global::db, {}, {}, "createDate DESC");
}

}  // namespace

// Qt Test runs the slots in declaration order, and several need what earlier ones left. copyRows
// reads the material stored by extractsIntoCurrentGroup, which itself expects to store the first
// one, and pickOneDialogTicksTheCurrentGroup needs the groups added by
// selectTaskLeavesOneCurrentGroup. Check such dependencies before moving a slot.
class TestExtraction : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    // Taken from the fixture once it has started; this class does not delete it.
    MyApp* app = nullptr;
    // Owned here: created before the fixture starts and deleted after it has stopped.
    ParseServiceDouble* service = nullptr;

    // Looked up anew on each call. The cast gives null if page 0 is of another type, and callers
    // use the result unchecked.
    GetVideoActivity* page() const { return qobject_cast<GetVideoActivity*>(app->home()->page(0)); }
    QString status() const { return app->home()->statusText(); }
    Overlay* overlay() const { return Overlay::instance(); }

    // Commits the text as an input method would, so the clipboard, which several tests check, is
    // left alone. The old text is cleared first, so each call replaces it, and an empty string
    // leaves the input empty. sendEvent is synchronous: the text is in place on return.
    void paste(const QString& text) {
        page()->input()->clear();
        page()->input()->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(page()->input(), &commit);
    }
    // The click is delivered before this returns, so a test may check the mask or a toast straight
    // afterwards without polling.
    void pressExtract() { QTest::mouseClick(page()->extractButton(), Qt::LeftButton); }

private slots:
    void initTestCase() {
        // The service is set up before the fixture starts, so the application comes up with it
        // already in place.
        service = new ParseServiceDouble();
        testnet::useServices(*service);
        QVERIFY(fixture.start());
        app = fixture.app();
        // Polls, as the name may appear only some time after start(). Later tests rely on this
        // first group being stored and current.
        QTRY_COMPARE(page()->groupSelector()->value(), QStringLiteral("window第一个任务组"));
    }
    void cleanupTestCase() {
        // The application stops first, so that it is gone before the service it talks to is
        // deleted.
        fixture.stop();
        delete service;
    }
    // Runs before each test function and before each of its data rows. It sets the request count
    // back to zero for the checks on received() and removes a toast or mask left over from the
    // previous test. The scripted reply, the rows on the page and the stored data carry over.
    void init() {
        service->clearReceived();
        loading::dismiss();
        QVERIFY(guitest::waitOverlayGone());
    }

    void beforeFirstExtraction();
    // A slot ending in _data fills the table for its namesake, which then runs once for each row.
    void rejectsEmptyAndLinklessInput_data();
    void rejectsEmptyAndLinklessInput();
    void extractsIntoCurrentGroup();
    void copyRows();
    void failureToastReplacesMask();
    void rowsFollowTheStoredMaterial();
    void failuresEndWithAStatus_data();
    void failuresEndWithAStatus();
    void oneExtractionAtATime();
    void awkwardInputStillWorks_data();
    void awkwardInputStillWorks();
    void selectTaskLeavesOneCurrentGroup();
    void keyboardOrder();
    void detailsView();
    void pickOneDialogTicksTheCurrentGroup();
    void selectorFollowsTheStoredCurrentGroup();
    void deletedMaterialLeavesThePage_data();
    void deletedMaterialLeavesThePage();
    void hangingServiceCanBeLeft_data();
    void hangingServiceCanBeLeft();
    void resultsComeIntoView_data();
    void resultsComeIntoView();
    void longGroupNameStaysInside_data();
    void longGroupNameStaysInside();
    void clearButtonShowsFocus();
};

// Has to run before any successful extraction, because the rows keep their values from then on.
void TestExtraction::beforeFirstExtraction() {
    for (int i = 0; i < 3; ++i) {
        GetVideoCell* cell = page()->cell(i);
        QCOMPARE(cell->value(), QString());
        QCOMPARE(cell->actionButton()->text(), QStringLiteral("下载"));
    }
    QCOMPARE(page()->cell(0)->label(), QStringLiteral("视频标题:"));
    QCOMPARE(page()->cell(1)->label(), QStringLiteral("视频地址:"));
    QCOMPARE(page()->cell(2)->label(), QStringLiteral("视频封面:"));
    // The title row's button is still greyed after an extraction, as rowsFollowTheStoredMaterial
    // checks, while the video row's button is not greyed even when its value is empty.
    QVERIFY(page()->cell(0)->actionButton()->greyed());
    QVERIFY(!page()->cell(1)->actionButton()->greyed());
    // Copying an empty value on the page does nothing.
    QGuiApplication::clipboard()->setText("之前的剪贴板");
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的剪贴板"));
    // No toast appears either, whereas the details view does announce "已复制" for an empty value.
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);
    QCOMPARE(page()->input()->placeholderText(),
             QStringLiteral("输入看快手,抖音等等..视频地址,自动提取其中的视频链接"));
    QCOMPARE(page()->loginButton()->text(), QStringLiteral("登录/注册(登录账号可以保存云端)"));
}

void TestExtraction::rejectsEmptyAndLinklessInput_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toast");
    QTest::newRow("empty") << QString() << "不能空!";
    QTest::newRow("no address") << "复制打开抖音，看看【作品】没有链接"
                                << "不是合法链接,请输入视频链接!";
    // The search for an address is case-sensitive, so this one counts as no link at all.
    QTest::newRow("upper-case scheme") << "HTTPS://V.DOUYIN.COM/ABC/"
                                       << "不是合法链接,请输入视频链接!";
}

void TestExtraction::rejectsEmptyAndLinklessInput() {
    QFETCH(QString, text);
    QFETCH(QString, toast);
    // Emptied beforehand, so the check below shows that a rejection leaves the status bar
    // untouched.
    app->home()->setbottomStatusBar(QString());
    paste(text);
    pressExtract();
    // Checked without polling: the input is rejected within the click itself.
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), toast);
    QCOMPARE(status(), QString());
    // Gives a request sent by mistake time to arrive before the count is compared with zero.
    QTest::qWait(100);
    QCOMPARE(service->received().size(), size_t(0));
}

void TestExtraction::extractsIntoCurrentGroup() {
    service->reply(200, ParseServiceDouble::okBody("海边的日落", kCover, kVideo));
    // Read before the extraction, so the stored material can be compared with the group that was
    // current at the time of the click.
    const TaskObject group = groups("isCurrent == 1").first();
    paste(kShare);
    pressExtract();
    // The status and the mask must both be there when the click returns, before any reply has been
    // handled.
    QCOMPARE(status(), QStringLiteral("获取中..."));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("获取中..."));
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    QVERIFY(guitest::waitOverlayGone());

    QCOMPARE(page()->cell(0)->value(), QStringLiteral("海边的日落"));
    QCOMPARE(page()->cell(1)->value(), QString::fromStdString(kVideo));
    QCOMPARE(page()->cell(2)->value(), QString::fromStdString(kCover));
    QCOMPARE(page()->input()->toPlainText(), kShare);  // the input stays

    const QList<MaterialObject> stored = materials();
    // Exactly one, because this is the first extraction of the run that succeeds.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().taskKey, group.key);
    QCOMPARE(stored.first().name, QStringLiteral("海边的日落"));
    // The share link is stored percent-encoded, ":" as %3A and "/" as %2F, whereas the video and
    // cover addresses are shown as the service sent them.
    QCOMPARE(stored.first().homeUrl, QStringLiteral("https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F"));
    QCOMPARE(page()->materialObject().key, stored.first().key);
    // The material's cover also becomes the picture of its group, both in the database and in the
    // page's own copy of the group.
    QCOMPARE(groups("isCurrent == 1").first().imageUrl, QString::fromStdString(kCover));
    QCOMPARE(page()->taskObject().imageUrl, QString::fromStdString(kCover));
    QCOMPARE(service->received().size(), size_t(1));

    guitest::screenshot(app, "home_extracted");
}

void TestExtraction::copyRows() {
    // Stops here if no material is shown; the values below are those left by
    // extractsIntoCurrentGroup.
    QVERIFY(!page()->materialObject().url.isEmpty());
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(kVideo));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("已复制"));
    QTest::mouseClick(page()->cell(0)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("海边的日落"));
}

void TestExtraction::failureToastReplacesMask() {
    const int before = int(materials().size());
    // The request itself succeeds; the failure is the status 102 inside the JSON body. The 200 ms
    // sleep keeps the request open long enough for the mask to be seen first.
    service->setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content(R"({"status":102,"msg":"链接无效","data":{}})", "application/json");
    });
    paste(kShare);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // Mask and toast are kinds of the same overlay, so the error toast takes the place of the mask
    // instead of lying over or under it.
    QTRY_COMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("解析错误码:102"));
    QCOMPARE(int(materials().size()), before);
    QCOMPARE(page()->cell(0)->value(), QStringLiteral("海边的日落"));  // nothing changed
    QVERIFY(!page()->busy());
}

// Guards against rows that keep a value from the previous material when the new one has an empty
// field. It then checks that copying and downloading act on the new material as well.
void TestExtraction::rowsFollowTheStoredMaterial() {
    // A normal material first, then one without a title: every row, and what its
    // buttons do, must belong to the second.
    service->reply(
        200, ParseServiceDouble::okBody("第一个", "https://c/first.jpg", "https://v/first.mp4"));
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("第一个"));
    QVERIFY(guitest::waitOverlayGone());

    // Serves real content for the download further down, so it has to live until that has
    // finished.
    FileServer files;
    const QString video = files.url("/file/1000");
    const QString cover = files.url("/file/500");
    // The title is empty on purpose: row 0 must become blank and not go on showing "第一个".
    service->reply(200, ParseServiceDouble::okBody("", cover.toStdString(), video.toStdString()));
    const int before = int(materials().size());
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    QVERIFY(guitest::waitOverlayGone());
    QCOMPARE(int(materials().size()), before + 1);
    const MaterialObject second = materials().first();
    QCOMPARE(second.url, video);
    QCOMPARE(page()->materialObject().key, second.key);

    QCOMPARE(page()->cell(0)->value(), QString());
    QCOMPARE(page()->cell(1)->value(), video);
    QCOMPARE(page()->cell(2)->value(), cover);
    // The list from rows() and the widgets must agree, row by row.
    for (int i = 0; i < 3; ++i) QCOMPARE(page()->rows().at(i).value, page()->cell(i)->value());
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), video);
    QTest::mouseClick(page()->cell(2)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), cover);

    // "下载" on the video row fetches the second material's video into the save
    // folder and the row then offers to open it.
    QTemporaryDir folder;
    // Sends downloads to a temporary folder; it is reset below, before the folder is removed at
    // the end of the function.
    global::defaultDir = folder.path();
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    // The path appears in the stored record when the download is through, so the database is
    // polled here and not the page.
    QTRY_VERIFY(!materials().first().path.isEmpty());
    const MaterialObject downloaded = materials().first();
    // Still the same newest key: the download updated the record and did not add another.
    QCOMPARE(downloaded.key, second.key);
    QVERIFY(FileServer::holdsPattern(downloaded.path, 1000));
    // The two files are tracked separately: the video row now offers to open its file, while the
    // cover row still offers to download.
    QTRY_COMPARE(page()->cell(1)->actionButton()->text(), QStringLiteral("打开"));
    QCOMPARE(page()->cell(2)->actionButton()->text(), QStringLiteral("下载"));
    QVERIFY(page()->cell(0)->actionButton()->greyed());
    global::defaultDir.reset();
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
}

void TestExtraction::failuresEndWithAStatus_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("parse error") << "parse"
                                 << "解析错误码:102";
    // Just the beginning of the message is given, which is enough because the test looks for it
    // with contains().
    QTest::newRow("HTTP error") << "http"
                                << "网络请求错误:";
    QTest::newRow("no parse settings") << "settings"
                                       << "未配置解析服务";
    QTest::newRow("no database") << "db"
                                 << "数据库错误:";
    QTest::newRow("no current group") << "group"
                                      << "没有当前任务组";
}

// No parse settings, and the parse service asked for (VIDRAKE_PARSE_ENGINE=service):
// without it a fresh profile resolves locally.
static QProcessEnvironment serviceEngineOnly() {
    // Starts empty and not from the system environment, so variables set on the machine running
    // the test are not handed to load().
    QProcessEnvironment env;
    env.insert("VIDRAKE_PARSE_ENGINE", "service");
    return env;
}

// Breaks one thing per data row, expects the same kind of ending each time (a status with the
// reason, a toast, a page that is not busy), then repairs it.
void TestExtraction::failuresEndWithAStatus() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    // A copy, since the "settings" row assigns through the reference that current() returns.
    const ServiceSettings settings = ServiceSettings::current();
    Database* const db = global::db;
    // Has to be read before the sabotage: afterwards the database pointer may be null, or no group
    // may be current.
    const QString current = groups("isCurrent == 1").first().key;
    // The first two rows differ in where the failure lies: a normal HTTP reply with an error
    // status in its body, against HTTP 500. The "group" row passes no filter to update(), so it
    // clears the flag on all groups.
    if (situation == "parse")
        service->reply(200, R"({"status":102,"msg":"链接无效","data":{}})");
    else if (situation == "http")
        service->reply(500, "{}");
    else if (situation == "settings")
        ServiceSettings::current() = ServiceSettings::load({}, serviceEngineOnly());
    else if (situation == "db")
        global::db = nullptr;
    else if (situation == "group")
        db->update("TaskObject", {{"isCurrent", 0}});

    paste(kShare);
    pressExtract();
    // Polled, because the same check serves failures that need a reply from the service and
    // failures that need none.
    QTRY_VERIFY(status().startsWith(QStringLiteral("获取失败:")));
    QVERIFY2(status().contains(message), qPrintable(status()));
    // What the user reads names no request address (it holds the key and token).
    QVERIFY2(!status().contains(QStringLiteral("127.0.0.1")), qPrintable(status()));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(overlay()->text().contains(message));
    QVERIFY(!page()->busy());

    // Runs for every row; where nothing was changed it writes back the same values. The last
    // update uses the local pointer and the remembered key to make the group current again for the
    // next row.
    ServiceSettings::current() = settings;
    global::db = db;
    db->update("TaskObject", {{"isCurrent", 1}}, "key == ?", {current});
}

void TestExtraction::oneExtractionAtATime() {
    service->setHandler([](const httplib::Request&, httplib::Response& res) {
        // Keeps the first request pending while the second call is made below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content(
            ParseServiceDouble::okBody("慢", "https://c/slow.jpg", "https://v/slow.mp4"),
            "application/json");
    });
    paste(kShare);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // The second call starts nothing; it only changes the text on the overlay, and the first
    // extraction goes on to its end.
    page()->getVideo();  // e.g. a paste and Enter that slipped past the mask
    QCOMPARE(overlay()->text(), QStringLiteral("正在获取中,请稍候..."));
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("慢"));
    // A count of one shows that the second call sent no request of its own.
    QCOMPARE(service->received().size(), size_t(1));
}

void TestExtraction::awkwardInputStillWorks_data() {
    QTest::addColumn<QString>("text");
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20)) big += QStringLiteral("复制打开抖音 http:/ https://. ");
    QTest::newRow("1 MB share text") << big + QStringLiteral(" https://v.douyin.com/RH7Gvmr/ ");
    QString odd = QStringLiteral("\x01\x02\t标题\x1b[31m ");
    odd += QChar(0xD800);  // a lone surrogate
    odd += QStringLiteral(" https://v.douyin.com/RH7Gvmr/");
    // Follows the link directly, without a space, so it also shows that the address ends before
    // it.
    odd += QChar(0xDC00);
    QTest::newRow("control characters and lone surrogates") << odd;
}

void TestExtraction::awkwardInputStillWorks() {
    QFETCH(QString, text);
    // The row's tag makes the title unique, so the poll below cannot be satisfied by the value
    // that the previous row left on the page.
    const QString title = QStringLiteral("奇怪的输入 ") + QTest::currentDataTag();
    service->reply(200, ParseServiceDouble::okBody(title.toStdString(), "https://c/odd.jpg",
                                                   "https://v/odd.mp4"));
    page()->input()->setPlainText(text);
    pressExtract();
    QTRY_COMPARE(page()->cell(0)->value(), title);
    QCOMPARE(service->received().size(), size_t(1));
    // The rest of the request target from "&url=" on must match exactly, so the link is its last
    // parameter, encoded, with no neighbouring character taken along.
    const std::string target = service->received().at(0).target;
    QCOMPARE(target.substr(target.find("&url=")),
             std::string("&url=https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F"));
    QVERIFY(guitest::waitOverlayGone());
}

void TestExtraction::selectTaskLeavesOneCurrentGroup() {
    // Inserted in this order, the two appear reversed in the dialog, which lists the newest first.
    for (const char* name : {"旅行", "美食"}) {
        TaskObject g;
        g.name = QString::fromUtf8(name);
        // Filled in by hand here; these names have no letter case, so both fields are the same.
        g.name_low = g.name;
        insertTaskObject(*global::db, g);
        QTest::qWait(2);  // distinct creation times
    }
    QTest::mouseClick(page()->groupSelector()->selectButton(), Qt::LeftButton);
    // The click returns while the dialog is open, so the test can go on to operate it.
    QWidget* dialog = guitest::activeDialog();
    QVERIFY(dialog);
    auto* list = dialog->findChild<CheckListView*>();
    QVERIFY(list);
    // Newest first: 美食, 旅行, then the first group.
    QCOMPARE(list->list()->count(), 3);
    QCOMPARE(list->list()->item(0)->text(), QStringLiteral("美食"));
    QListWidgetItem* travel = list->list()->item(1);
    QCOMPARE(travel->text(), QStringLiteral("旅行"));
    // Ticks another row without unticking the old one. That exactly one group is current
    // afterwards is checked in the database below.
    travel->setCheckState(Qt::Checked);
    QTest::mouseClick(dialog->findChild<QPushButton*>("chooseButton"), Qt::LeftButton);
    QTRY_VERIFY(!guitest::activeDialog());

    const QList<TaskObject> current = groups("isCurrent == 1");
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.first().name, QStringLiteral("旅行"));
    QCOMPARE(status(), QStringLiteral("默认保存任务组,修改为:旅行"));
    QCOMPARE(page()->groupSelector()->value(), QStringLiteral("旅行"));
    // The page keeps its own copy of the group, which must have moved along with the stored flag
    // and the selector.
    QCOMPARE(page()->taskObject().key, current.first().key);
}

void TestExtraction::keyboardOrder() {
    // Tab moves through the page in visual order: login, input, clear, group, extract.
    page()->loginButton()->setFocus();
    QList<QWidget*> order;
    QWidget* w = page()->loginButton();
    for (int i = 0; i < 4; ++i) {
        // The focus chain links the widgets of the window whether or not they are visible or take
        // Tab focus. Skipping those that are hidden or refuse it leaves the stops that the Tab key
        // would make.
        w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()) w = w->nextInFocusChain();
        order << w;
    }
    QCOMPARE(order.at(0), page()->input());
    QCOMPARE(order.at(1), static_cast<QWidget*>(page()->clearButton()));
    // The selector is built from several widgets, so the focus lands on a child of it and not on
    // the selector itself.
    QVERIFY(page()->groupSelector()->isAncestorOf(order.at(2)));

    // Ctrl+Enter in the share text extracts it.
    service->reply(200, ParseServiceDouble::okBody("快捷键", "https://c/k.jpg", "https://v/k.mp4"));
    page()->input()->setPlainText(kShare);
    page()->input()->setFocus();
    QTest::keyClick(page()->input(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("快捷键"));
    QCOMPARE(page()->input()->toPlainText(), kShare);  // no line was added
}

void TestExtraction::detailsView() {
    MaterialObject m = materials().first();
    QVERIFY(!m.name.isEmpty());
    int closed = 0;
    // Given a copy of the record and a callback for closing; the counter shows that one click on
    // close calls it exactly once.
    VideoRreslutView view(m, [&] { ++closed; });
    view.resize(600, 400);
    view.show();
    // The order differs from the page: here the cover is row 1 and the video address row 2, on the
    // page it is the other way round.
    QCOMPARE(view.cell(0)->label(), QStringLiteral("视频标题:"));
    QCOMPARE(view.cell(1)->label(), QStringLiteral("视频封面:"));
    QCOMPARE(view.cell(2)->label(), QStringLiteral("视频地址:"));
    QCOMPARE(view.cell(1)->value(), m.imageUrl);
    QCOMPARE(view.cell(2)->value(), m.url);
    QVERIFY(view.cell(0)->actionButton()->greyed());

    // The details view copies an empty value too.
    global::db->update("MaterialObject", {{"url", QString()}}, "key == ?", {m.key});
    // The record was changed in the database and not in m, so the empty value below shows that
    // upDatas() reads it again.
    view.upDatas();
    QCOMPARE(view.cell(2)->value(), QString());
    QGuiApplication::clipboard()->setText("之前");
    QTest::mouseClick(view.cell(2)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(overlay()->text(), QStringLiteral("已复制"));

    QTest::mouseClick(view.findChild<TitleCloseView*>()->closeButton(), Qt::LeftButton);
    QCOMPARE(closed, 1);
}

// The dialog opens with the stored current group ticked, not the newest one.
void TestExtraction::pickOneDialogTicksTheCurrentGroup() {
    const QList<TaskObject> all = groups();  // newest first
    QVERIFY(all.size() >= 3);
    // With three groups this tries row 2, the oldest, and then row 1. Row 0 is left out because a
    // dialog that simply ticked its first row would pass there.
    for (const int index : {int(all.size()) - 1, 1}) {
        // Changes the stored flag without announcing it, so the dialog has to read the current
        // group from the database when it opens.
        QVERIFY(taskGroups::setCurrentGroup(*global::db, all.at(index).key));
        // Opens the dialog from the button that shows the name; selectTaskLeavesOneCurrentGroup
        // uses the other button.
        QTest::mouseClick(page()->groupSelector()->valueButton(), Qt::LeftButton);
        QWidget* dialog = guitest::activeDialog();
        QVERIFY(dialog);
        auto* list = dialog->findChild<CheckListView*>();
        QCOMPARE(list->chosenIndex(), index);
        for (int row = 0; row < list->list()->count(); ++row)
            QCOMPARE(list->list()->item(row)->checkState(),
                     row == index ? Qt::Checked : Qt::Unchecked);
        // Both rectangles are in viewport coordinates. The ticked row must be at least partly in
        // view, so a long list has to open scrolled to it.
        QVERIFY(list->list()->viewport()->rect().intersects(
            list->list()->visualItemRect(list->list()->item(index))));
        // "选择" at once keeps the current group.
        QTest::mouseClick(dialog->findChild<QPushButton*>("chooseButton"), Qt::LeftButton);
        QTRY_VERIFY(!guitest::activeDialog());
        QCOMPARE(groups("isCurrent == 1").size(), 1);
        QCOMPARE(groups("isCurrent == 1").first().key, all.at(index).key);
        QCOMPARE(page()->groupSelector()->value(), all.at(index).name);
    }
}

// Whatever page moves the current group or deletes it, the selector shows the group
// stored as current, never a deleted one, and the next extraction goes there.
void TestExtraction::selectorFollowsTheStoredCurrentGroup() {
    TaskObject doomed;
    doomed.name = QStringLiteral("将被删除的组");
    doomed.name_low = doomed.name;
    QVERIFY(insertTaskObject(*global::db, doomed));
    QVERIFY(taskGroups::setCurrentGroup(*global::db, doomed.key));
    DataEvents::instance().announceCurrentGroupChanged(doomed.key);
    // No polling: announcements take effect on the page before the call returns.
    QCOMPARE(page()->groupSelector()->value(), doomed.name);
    QCOMPARE(page()->taskObject().key, doomed.key);

    // Deleted the way the task-groups page deletes it.
    const auto deletion = taskGroups::deleteGroupWithMaterials(*global::db, doomed.key);
    // Deleting the current group makes another one current in the same step and reports it in
    // madeCurrent.
    QVERIFY(deletion && deletion->madeCurrent);
    // At this point only the deletion has been announced, yet the selector must already show the
    // successor. The announcement two lines down must then change nothing.
    DataEvents::instance().announceGroupsDeleted({doomed.key});
    QCOMPARE(page()->groupSelector()->value(), deletion->madeCurrent->name);
    DataEvents::instance().announceCurrentGroupChanged(deletion->madeCurrent->key);
    QCOMPARE(page()->groupSelector()->value(), deletion->madeCurrent->name);
    QCOMPARE(page()->taskObject().key, deletion->madeCurrent->key);

    service->reply(
        200, ParseServiceDouble::okBody("删除之后", "https://c/after.jpg", "https://v/after.mp4"));
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    QCOMPARE(materials().first().taskKey, deletion->madeCurrent->key);
    QVERIFY(guitest::waitOverlayGone());
}

void TestExtraction::deletedMaterialLeavesThePage_data() {
    QTest::addColumn<QString>("how");
    // "material" and "group" announce the deletion; "silent" removes the row without an event, so
    // the page cannot know until a button is pressed.
    QTest::newRow("material deleted") << "material";
    QTest::newRow("its group deleted") << "group";
    QTest::newRow("row gone without a word") << "silent";
}

// Once the material shown is gone, its rows go too, and "下载" writes no file that no
// record knows.
void TestExtraction::deletedMaterialLeavesThePage() {
    QFETCH(QString, how);
    TaskObject group;
    group.name = QStringLiteral("临时组");
    group.name_low = group.name;
    QVERIFY(insertTaskObject(*global::db, group));
    // Remembered so that the temporary group can be taken out of use at the end.
    const QString before = groups("isCurrent == 1").first().key;
    QVERIFY(taskGroups::setCurrentGroup(*global::db, group.key));
    DataEvents::instance().announceCurrentGroupChanged(group.key);

    FileServer files;
    service->reply(200, ParseServiceDouble::okBody("将被删除", files.url("/file/800").toStdString(),
                                                   files.url("/file/1000").toStdString()));
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    QVERIFY(guitest::waitOverlayGone());
    const MaterialObject shown = page()->materialObject();
    QCOMPARE(shown.taskKey, group.key);
    QCOMPARE(page()->cell(0)->value(), QStringLiteral("将被删除"));

    if (how == "group") {
        QVERIFY(taskGroups::deleteGroupWithMaterials(*global::db, group.key));
        DataEvents::instance().announceMaterialsDeleted({});  // unrelated keys change nothing
        QCOMPARE(page()->cell(0)->value(), QStringLiteral("将被删除"));
        DataEvents::instance().announceGroupsDeleted({group.key});
    } else {
        QCOMPARE(global::db->remove("MaterialObject", "key == ?", {shown.key}), QString());
        if (how == "material") DataEvents::instance().announceMaterialsDeleted({shown.key});
    }
    // In the "silent" case the page has not been told, so its rows may still be filled here.
    if (how != "silent") {
        for (int i = 0; i < 3; ++i) QCOMPARE(page()->cell(i)->value(), QString());
    }

    QTemporaryDir folder;
    global::defaultDir = folder.path();
    // For "silent" the click itself has to find that the record is gone and empty the row; for the
    // other two the rows are already blank.
    for (const int row : {1, 2}) {
        QTest::mouseClick(page()->cell(row)->actionButton(), Qt::LeftButton);
        QCOMPARE(page()->cell(row)->value(), QString());
    }
    // Leaves time for a download started by mistake to write into the folder before it is listed.
    QTest::qWait(300);
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(!guitest::activeDialog());
    global::defaultDir.reset();

    // In the "group" case the group was already deleted together with its materials.
    if (how != "group")
        QVERIFY(global::db->remove("TaskObject", "key == ?", {group.key}).isEmpty());
    QVERIFY(taskGroups::setCurrentGroup(*global::db, before));
    DataEvents::instance().announceCurrentGroupChanged(before);
}

void TestExtraction::hangingServiceCanBeLeft_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("Esc") << "esc"
                         << "网络请求错误:请求已取消";
    QTest::newRow("取消 on the mask") << "button"
                                      << "网络请求错误:请求已取消";
    // The 0.4 seconds in the text come from the 400 ms that the test sets for this row.
    QTest::newRow("stall time-out") << "stall"
                                    << "网络请求错误:请求超时(服务器 0.4 秒内没有回复)";
}

// A service that never answers does not lock the window: Esc or "取消" on the mask
// give the request up, and a stall ends as a time-out said as such. Nothing is stored
// even when the service answers afterwards.
void TestExtraction::hangingServiceCanBeLeft() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    const int storedBefore = int(materials().size());
    const QString shownBefore = page()->cell(0)->value();
    if (how == "stall") ServiceSettings::current().parseStallTimeoutMs = 400;
    // The service takes the request but does not answer until release().
    service->hold();
    paste(kShare);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // Waits until the request has arrived, so that giving up is tried on one that is really under
    // way.
    QTRY_COMPARE(service->received().size(), size_t(1));
    if (how == "esc") {
        // Sent to the window and not to a widget, so it takes the normal route for keys while the
        // mask is up.
        QTest::keyClick(app->windowHandle(), Qt::Key_Escape);
    } else if (how == "button") {
        QAbstractButton* cancel = overlay()->cancelButton();
        QVERIFY(cancel);
        // The button's centre is mapped to window coordinates and the click goes to the window, so
        // the button must really be reachable there on top of the page.
        QTest::mouseClick(app->windowHandle(), Qt::LeftButton, {},
                          cancel->mapTo(app, cancel->rect().center()));
    }
    QVERIFY(guitest::waitMaskGone());
    QTRY_COMPARE(status(), QStringLiteral("获取失败:") + message);
    QVERIFY(!page()->busy());
    // Set before release(), so there is an answer to give when the held request is let go. The
    // same reply then serves the second extraction below.
    service->reply(
        200, ParseServiceDouble::okBody("迟到的回复", "https://c/late.jpg", "https://v/late.mp4"));
    service->release();
    // Time for the late answer to arrive; the record count, the row and the status must all stay
    // as they were.
    QTest::qWait(300);
    QCOMPARE(int(materials().size()), storedBefore);
    QCOMPARE(page()->cell(0)->value(), shownBefore);
    QCOMPARE(status(), QStringLiteral("获取失败:") + message);
    // A default-constructed ServiceSettings supplies the normal time-out again.
    ServiceSettings::current().parseStallTimeoutMs = ServiceSettings().parseStallTimeoutMs;

    // The page works again at once.
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("迟到的回复"));
    QVERIFY(guitest::waitOverlayGone());
}

void TestExtraction::resultsComeIntoView_data() {
    QTest::addColumn<bool>("smallest");
    QTest::newRow("1100x760") << false;
    QTest::newRow("minimum size") << true;
}

// After an extraction the three rows are in view, and the floating "+" covers none.
void TestExtraction::resultsComeIntoView() {
    QFETCH(bool, smallest);
    const QSize size = smallest ? app->minimumSize() : QSize(1100, 760);
    app->resize(size);
    QTRY_COMPARE(app->size(), size);
    QScrollArea* scroll = page()->scrollArea();
    // Starts at the top, so rows that lie further down must be brought into view by the page
    // itself.
    scroll->verticalScrollBar()->setValue(0);
    // A long title and two addresses of more than 150 characters make the rows as demanding as
    // possible for the layout.
    const QString title = QStringLiteral("一个相当长的标题,") + QString(40, QChar(0x6807));
    service->reply(200, ParseServiceDouble::okBody(
                            title.toStdString(), "https://p3.example.com/" + std::string(150, 'c'),
                            "https://v3.example.com/" + std::string(150, 'v')));
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    QVERIFY(guitest::waitOverlayGone());
    QWidget* viewport = scroll->viewport();
    auto* plus = app->home()->findChild<QWidget*>(QStringLiteral("incrementButton"));
    QVERIFY(plus);
    // The button and the rows have different parents, so both are mapped to the window before they
    // are compared.
    const QRect plusRect(plus->mapTo(app, QPoint(0, 0)), plus->size());
    for (int i = 0; i < 3; ++i) {
        GetVideoCell* cell = page()->cell(i);
        // Polled, since scrolling and layout may settle after the status has changed. The whole
        // row must fit, not just a part of it.
        QTRY_VERIFY2(
            viewport->rect().contains(QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size())),
            qPrintable(QStringLiteral("row %1 is out of view").arg(i)));
        const QRect inWindow(cell->mapTo(app, QPoint(0, 0)), cell->size());
        // A hidden button covers nothing, so its position matters only while it is visible.
        QVERIFY2(!plus->isVisible() || !inWindow.intersects(plusRect),
                 qPrintable(QStringLiteral("row %1 lies under +").arg(i)));
    }
    // Where "+" covers nothing, the strip kept for it is the page's again.
    if (!smallest) QVERIFY(page()->mapTo(app, QPoint(0, page()->height())).y() > plusRect.top());
    guitest::screenshot(app,
                        smallest ? "extraction_results_minimum" : "extraction_results_default");
    // Back to the normal size, so that later tests do not depend on which row ran last.
    app->resize(1100, 760);
}

void TestExtraction::longGroupNameStaysInside_data() {
    QTest::addColumn<bool>("smallest");
    QTest::newRow("1100x760") << false;
    QTest::newRow("minimum size") << true;
}

// A 120-character group name is cut with "…" (whole in the tooltip) and pushes no
// control out of the page.
void TestExtraction::longGroupNameStaysInside() {
    QFETCH(bool, smallest);
    const QSize size = smallest ? app->minimumSize() : QSize(1100, 760);
    app->resize(size);
    QTRY_COMPARE(app->size(), size);
    const QString before = groups("isCurrent == 1").first().key;
    TaskObject group;
    // 60 wide characters, 59 letters and one "&" make 120. Qt reads "&" in a button's text as a
    // shortcut mark, which makes it a telling character for a name shown on a button.
    group.name = QString(60, QChar(0x957F)) + QString(59, QLatin1Char('N')) + QStringLiteral("&");
    QCOMPARE(group.name.size(), 120);
    group.name_low = group.name;
    QVERIFY(insertTaskObject(*global::db, group));
    QVERIFY(taskGroups::setCurrentGroup(*global::db, group.key));
    DataEvents::instance().announceCurrentGroupChanged(group.key);
    DropdownSelectView* selector = page()->groupSelector();
    // value() gives the full name, even though the button shows a shortened one.
    QCOMPARE(selector->value(), group.name);
    // The selector takes the column's width, no more.
    QTRY_COMPARE(selector->width(),
                 std::min(selector->sizeHint().width(), selector->parentWidget()->width()));

    const QRect pageRect = page()->rect();
    // The viewport in page coordinates; its right edge leaves out a vertical scroll bar, so the
    // controls must not reach under one.
    const QRect viewport(page()->scrollArea()->viewport()->mapTo(page(), QPoint(0, 0)),
                         page()->scrollArea()->viewport()->size());
    QVERIFY(!page()->scrollArea()->horizontalScrollBar()->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(page()->clearButton()),
                       static_cast<QWidget*>(page()->extractButton()),
                       static_cast<QWidget*>(page()->groupSelector())}) {
        const QRect r(w->mapTo(page(), QPoint(0, 0)), w->size());
        QVERIFY2(pageRect.contains(r) && r.right() <= viewport.right(),
                 qPrintable(w->objectName()));
    }
    QAbstractButton* value = page()->groupSelector()->valueButton();
    // The long name must give way, not the button beside it, which keeps at least its preferred
    // width.
    QVERIFY(selector->selectButton()->width() >= selector->selectButton()->sizeHint().width());
    QVERIFY(value->text().endsWith(QChar(0x2026)));
    QVERIFY(value->text().size() < group.name.size());
    QCOMPARE(value->toolTip(), ui::plainToolTip(group.name));
    guitest::screenshot(
        app, smallest ? "extraction_long_group_minimum" : "extraction_long_group_default");

    // The group is removed while it is still current. The next two lines choose the earlier one
    // again and tell the page, which then shows the short name.
    QVERIFY(global::db->remove("TaskObject", "key == ?", {group.key}).isEmpty());
    QVERIFY(taskGroups::setCurrentGroup(*global::db, before));
    DataEvents::instance().announceCurrentGroupChanged(before);
    // The tooltip is there only while the name is cut, so it goes away together with the "…".
    QVERIFY(value->toolTip().isEmpty());
    QVERIFY(!value->text().endsWith(QChar(0x2026)));
    app->resize(1100, 760);
}

// Tab onto "×" shows that it holds the focus.
void TestExtraction::clearButtonShowsFocus() {
    // A widget reports focus only in the active window, so hasFocus() would stay false without
    // this.
    app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app));
    QToolButton* clear = page()->clearButton();
    // Moves the focus away first, so that the first picture shows the button without it.
    page()->input()->setFocus(Qt::OtherFocusReason);
    QVERIFY(!clear->hasFocus());
    const QImage without = clear->grab().toImage();
    clear->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(clear->hasFocus());
    const QImage with = clear->grab().toImage();
    QCOMPARE(with.size(), without.size());
    // Counts the pixels that differ and asks for more than one full row's worth: a button 30
    // pixels wide would need at least 31. A few stray pixels therefore do not pass as a visible
    // focus mark.
    int differing = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) differing += with.pixel(x, y) != without.pixel(x, y);
    QVERIFY2(differing > with.width(), qPrintable(QString::number(differing)));
}

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
VIDRAKE_TEST_GUI_MAIN(TestExtraction)
#include "tst_extraction.moc"
