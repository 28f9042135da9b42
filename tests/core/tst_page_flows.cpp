/*
 * Drives the page controllers and checks three places after each step: the list of events a fake
 * user port records, the rows in a SQLite file and the signals of DataEvents. Every test starts
 * from an emptied database in its own temporary folder, adds groups and materials, then builds the
 * controller, which reads those rows. The fake port answers a question inside the call that asks
 * it, so a cancelled or confirmed step has had its answer when the question returns. Network
 * replies, file removal and deletions end later in the event loop, and the QTRY macros wait for
 * those.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/flows/ClientActivityState.h"
#include "core/flows/TaskActivityState.h"
#include "core/flows/clearing.h"
#include "core/flows/extraction.h"
#include "core/flows/sessions.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "support/LeanCloudDouble.h"
#include "support/ParseServiceDouble.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"

namespace {

// Answers the controllers' questions as a user would and keeps what they asked.
class UserPort final : public UiPort {
public:
    // Tests either clear this list before the step they check or look at its last entry, because
    // whatever setup and earlier steps reported stays in it.
    QStringList events;  // what reached the user, in order: "toast:…", "copy:…", "url:…"…
    std::optional<bool> confirmAnswer;  // the answer to a yes/no question (none: no answer)
    QString lastQuestion;               // the message of the last yes/no question
    std::optional<QString> textAnswer;  // the answer to a text question
    // Replaced by each new action notice. A test that presses the button moves the function out
    // first, so a later press can only reach a later notice.
    std::function<void()> action;       // the button of the last action notice

    void toast(const QString& text) override { events << QStringLiteral("toast:") + text; }
    // Progress leaves no event, so tests that compare the whole list need not allow for it.
    void showProgress(const QString&, std::function<void()>) override {}
    void dismissProgress() override {}
    // The folder question is neither recorded nor answered: a flow that asks it goes no further
    // here.
    void askSaveFolder(const QString&, std::function<void(const QString&)>) override {}
    // The number is ignored, so the notice never expires by itself. How long an undo stays
    // possible is decided by TaskActivityState::setUndoWindowMs() alone.
    void toastWithAction(const QString& text, const QString& label, std::function<void()> onAction,
                         int) override {
        // Text and button label share one entry, parted by a bar: a deletion notice reads
        // "action:已删除|撤销".
        events << QStringLiteral("action:") + text + u'|' + label;
        action = std::move(onAction);
    }
    void showMask(const QString& text, std::function<void()>) override {
        events << QStringLiteral("mask:") + text;
    }
    void dismissNotice(std::function<void()> done) override {
        events << QStringLiteral("dismiss");
        // Runs after the entry is written, so anything the continuation reports stands behind
        // "dismiss" in the list.
        if (done) done();
    }
    void confirm(const QString& title, const QString& message,
                 std::function<void(bool)> answer) override {
        events << QStringLiteral("confirm:") + title;
        // Kept before the answer is given, because the answer runs the rest of the flow, which may
        // well ask again.
        lastQuestion = message;
        // The answer is delivered before confirm() returns. With no answer set the callback is
        // dropped, as if the question were still open.
        if (confirmAnswer) answer(*confirmAnswer);
    }
    void askText(const QString& title, const QString&,
                 std::function<void(const QString&)> onConfirm) override {
        events << QStringLiteral("ask:") + title;
        // Without a prepared text the name is never confirmed, which leaves the flow at its
        // question.
        if (textAnswer) onConfirm(*textAnswer);
    }
    void inform(const QString& message, std::function<void()> onClosed) override {
        events << QStringLiteral("inform:") + message;
        // The notice counts as closed at once, so what a flow does after closing, such as ending
        // the application, follows in the same call.
        if (onClosed) onClosed();
    }
    void copyText(const QString& text) override { events << QStringLiteral("copy:") + text; }
    void openUrl(const QString& url) override { events << QStringLiteral("url:") + url; }
};

// Makes a four-byte file and returns its path, ready to be put into a row. It stops the whole run
// with qFatal on failure, since QVERIFY returns without a value and cannot stand in a function
// that returns a string. The file is closed when f goes out of scope, before the caller uses the
// path.
QString writeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("data") != 4) qFatal("write %s", qPrintable(path));
    return path;
}

}  // namespace

// The page controllers of the core, driven without any widget: against a real SQLite
// file, answering through a port that stands for the user.
class TestPageFlows : public QObject {
    Q_OBJECT
    QTemporaryDir* home = nullptr;
    // Owned by this class, while UiPort holds only the pointer given to install(). It must be
    // uninstalled before it is deleted.
    UserPort* port = nullptr;

    // One flag fills both of the last arguments, so a group added here is shown and current
    // together or neither. Flows can part the two later, as choosing a save group does.
    TaskObject addGroup(const QString& name, qint64 created, bool shownAndCurrent) {
        return storerows::addGroup(*global::db, name, created, shownAndCurrent, shownAndCurrent);
    }
    MaterialObject addMaterial(const TaskObject& group, const QString& name, qint64 created,
                               bool withFiles) {
        MaterialObject m = storerows::newMaterial(group, name, created);
        m.imageUrl = QStringLiteral("https://i.example.com/%1.jpg").arg(created);
        m.homeUrl.clear();
        if (withFiles) {
            m.path = writeFile(home->filePath(name + QStringLiteral(".mp4")));
            m.imagePath = writeFile(home->filePath(name + QStringLiteral(".jpg")));
        }
        return storerows::addMaterial(*global::db, m);
    }
    // A fresh database holding only the groups and materials a test adds.
    void emptyGroups() { QVERIFY(taskGroups::deleteAllGroupsAndMaterials(*global::db).isEmpty()); }

private slots:
    // The order matters: global state is reset first, the folder must exist before the database
    // opens in it, and the database must be open before its groups are removed. A controller built
    // by a test then finds the port and settings in place.
    void init() {
        global::resetForTests();
        home = new QTemporaryDir();
        global::db = global::openDataBaseIn(home->path());
        QVERIFY(global::db);
        // A newly opened database already has a group of its own. It would add to the counts and
        // could be taken for the shown group, so it goes before a test adds its rows.
        emptyGroups();
        port = new UserPort();
        UiPort::install(port);
        // A minute is longer than any test should take, so no undo window ends by itself; the
        // deletion test sets it to 0 when it wants the files gone.
        TaskActivityState::setUndoWindowMs(60000);
        ServiceSettings::current() = ServiceSettings{};
        // An address on this machine where nothing listens: a re-extraction started from a menu
        // ends quickly with a refusal and never reaches a real service.
        ServiceSettings::current().parseBaseUrl = QStringLiteral("http://127.0.0.1:1");
    }
    // Undoes init() for the next test. The port is taken out before it is deleted so that UiPort
    // never keeps a dangling pointer, and the folder goes last, after the global state that
    // referred to files in it.
    void cleanup() {
        TaskActivityState::setUndoWindowMs(TaskActivityState::kUndoMs);
        ServiceSettings::current() = ServiceSettings{};
        UiPort::install(nullptr);
        delete port;
        global::resetForTests();
        delete home;
    }

    void taskMenuEntriesReachTheirActions_data();
    void taskMenuEntriesReachTheirActions();
    void taskDeletionWaitsForItsUndoWindow();
    void taskGroupDeletionAsksFirstAndAnnounces();
    void taskGroupCreationAsksForAName();
    void clientMenus_data();
    void clientMenus();
    void extractionRefusesWhatIsNoLink();
    void extractionStoresIntoTheSaveGroupAndFollowsOtherPages();
    void loginThroughTheSessionsFlow();
    void localClearing_data();
    void localClearing();
};

// Each row pairs a menu text with the first event it must cause. The rows expect "尚未下载" for the
// folder entries because the test's material has no files.
void TestPageFlows::taskMenuEntriesReachTheirActions_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");  // what reaches the user or the page
    QTest::newRow("download video") << "下载视频"
                                    << "downloadOrOpen:video";
    QTest::newRow("download cover") << "下载封面"
                                    << "downloadOrOpen:cover";
    QTest::newRow("video folder, none yet") << "在文件夹打开视频"
                                            << "toast:尚未下载";
    QTest::newRow("cover folder, none yet") << "在文件夹打开封面"
                                            << "toast:尚未下载";
    QTest::newRow("preview cover") << "预览封面"
                                   << "image:https://i.example.com/7.jpg";
    QTest::newRow("preview video") << "预览视频"
                                   << "video:https://v.example.com/7.mp4";
    QTest::newRow("copy cover") << "复制封面地址"
                                << "copy:https://i.example.com/7.jpg";
    QTest::newRow("copy video") << "复制视频地址"
                                << "copy:https://v.example.com/7.mp4";
    QTest::newRow("copy title") << "复制标题"
                                << "copy:标题七";
    QTest::newRow("delete") << "删除"
                            << "action:已删除|撤销";
    QTest::newRow("details") << "详情"
                             << "details:标题七";
    QTest::newRow("re-extract") << "失效,重新提取"
                                << "mask:请求中...";
    // The beginning of two real entries, yet no entry itself: the text must match as a whole, and
    // a mere prefix must do nothing.
    QTest::newRow("unknown text") << "下载"
                                  << "";
}

// Picks one menu entry for a stored material and checks where it ends up. Effects that reach the
// user come through the port, while effects meant for the page come as signals, which the
// connections below write into the same event list. One comparison then covers both kinds.
void TestPageFlows::taskMenuEntriesReachTheirActions() {
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    const TaskObject group = addGroup(QStringLiteral("组"), 1, true);
    const MaterialObject m = addMaterial(group, QStringLiteral("标题七"), 7, false);
    // Built after the rows are stored, since it reads the shown group's materials on construction;
    // the next line relies on that.
    TaskActivityState state;
    QCOMPARE(state.materials().size(), 1);
    connect(&state, &TaskActivityState::downloadOrOpenWanted, this,
            [this, m](const BasicClass& row, const MaterialObject& material,
                      const TaskActivityState::Downloaded&) {
                // A signal for another material leaves no event, so the comparison below fails
                // instead of passing by accident.
                if (material.key != m.key) return;
                port->events << (row.kind == BasicClass::Kind::Video
                                     ? QStringLiteral("downloadOrOpen:video")
                                     : QStringLiteral("downloadOrOpen:cover"));
            });
    connect(&state, &TaskActivityState::imagePreviewWanted, this,
            [this](const QString& url) { port->events << QStringLiteral("image:") + url; });
    connect(&state, &TaskActivityState::videoPreviewWanted, this,
            [this](const QString& url) { port->events << QStringLiteral("video:") + url; });
    connect(&state, &TaskActivityState::detailsWanted, this, [this](const MaterialObject& shown) {
        port->events << QStringLiteral("details:") + shown.name;
    });
    port->events.clear();
    state.onDetails_gridView2(state.materials().first(), entry);
    // value(0) gives an empty string when nothing was recorded, which is what the row for the
    // unknown text expects.
    QCOMPARE(port->events.value(0), expected);
    // Ties the table to the menu: a text with an expected effect must be offered, and the one
    // without must not be.
    QCOMPARE(TaskActivityState::menuEntries().contains(entry), !expected.isEmpty());
    // A re-extraction ends (here refused: nothing listens) with the mask gone.
    if (expected.startsWith(QStringLiteral("mask:")))
        QTRY_VERIFY(port->events.contains(QStringLiteral("dismiss")));
}

// Follows one material through deletion, undo and a second deletion whose window runs out. The row
// and the files have different lifetimes: the row goes with the menu choice, the files only when
// the undo can no longer be used. A second material of the same group shows that nothing else is
// touched.
void TestPageFlows::taskDeletionWaitsForItsUndoWindow() {
    const TaskObject group = addGroup(QStringLiteral("组"), 1, true);
    const MaterialObject kept = addMaterial(group, QStringLiteral("留"), 1, true);
    const MaterialObject gone = addMaterial(group, QStringLiteral("删"), 2, true);
    TaskActivityState state;
    // Set up before the deletion, because a spy sees only what is emitted after its construction.
    QSignalSpy deleted(&DataEvents::instance(), &DataEvents::materialsDeleted);

    // "删除": the row goes at once, the files stay while "撤销" is offered.
    state.onDetails_gridView2(gone, QStringLiteral("删除"));
    QCOMPARE(port->events.last(), QStringLiteral("action:已删除|撤销"));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().toStringList(), QStringList{gone.key});
    QVERIFY(!materials::materialByKey(*global::db, gone.key));
    QCOMPARE(state.materials().size(), 1);
    QVERIFY(QFile::exists(gone.path) && QFile::exists(gone.imagePath));

    // "撤销" puts the stored row back, files and all.
    QVERIFY(port->action);
    // Empties the stored button before pressing it. The late press at the end therefore belongs to
    // the second deletion, not to this notice again.
    std::exchange(port->action, {})();
    const auto back = materials::materialByKey(*global::db, gone.key);
    QVERIFY(back);
    QCOMPARE(back->path, gone.path);
    QCOMPARE(back->taskKey, group.key);
    QCOMPARE(state.materials().size(), 2);
    QVERIFY(QFile::exists(gone.path));

    // Without "撤销" the window passes and the files go; the other material is untouched.
    TaskActivityState::setUndoWindowMs(0);
    state.onDetails_gridView2(*back, QStringLiteral("删除"));
    QTRY_VERIFY(!QFile::exists(gone.path) && !QFile::exists(gone.imagePath));
    QVERIFY(!materials::materialByKey(*global::db, gone.key));
    QVERIFY(QFile::exists(kept.path) && QFile::exists(kept.imagePath));
    // A late "撤销" finds nothing to bring back.
    port->action();
    QVERIFY(!materials::materialByKey(*global::db, gone.key));
}

// Deletes the shown group after a refusal and a confirmation, then tries to delete the last one.
// The group with the later creation number is shown and current, so the other is the only
// candidate to take its place.
void TestPageFlows::taskGroupDeletionAsksFirstAndAnnounces() {
    const TaskObject older = addGroup(QStringLiteral("旧"), 1, false);
    const TaskObject shown = addGroup(QStringLiteral("新"), 2, true);
    const MaterialObject m = addMaterial(shown, QStringLiteral("素材"), 3, true);
    TaskActivityState state;
    QCOMPARE(state.ctObject1().key, shown.key);
    QSignalSpy groupsDeleted(&DataEvents::instance(), &DataEvents::groupsDeleted);
    QSignalSpy currentChanged(&DataEvents::instance(), &DataEvents::currentGroupChanged);

    // "取消": nothing changes.
    port->confirmAnswer = false;
    state.deleteAll();
    // (The files are counted aside: the question comes a moment later.)
    QTRY_VERIFY(port->events.contains(QStringLiteral("confirm:删除任务组")));
    // The question says that the downloaded files (a video and a cover) go too.
    QVERIFY2(port->lastQuestion.endsWith(QStringLiteral("\n将同时删除已下载的 2 个文件")),
             qPrintable(port->lastQuestion));
    QCOMPARE(state.groups().size(), 2);
    QVERIFY(materials::materialByKey(*global::db, m.key));
    QVERIFY(groupsDeleted.isEmpty());

    // "确认": the group, its materials and their files go; the older group becomes the
    // shown and current one, and the other pages are told.
    port->confirmAnswer = true;
    state.deleteAll();
    // Waits for the shorter list. The checks after it do not wait, so by then the rows, the files
    // and both announcements must already be done.
    QTRY_COMPARE(state.groups().size(), 1);
    QCOMPARE(state.ctObject1().key, older.key);
    QVERIFY(state.materials().isEmpty());
    QVERIFY(!materials::materialByKey(*global::db, m.key));
    QVERIFY(!QFile::exists(m.path) && !QFile::exists(m.imagePath));
    QCOMPARE(groupsDeleted.size(), 1);
    QCOMPARE(groupsDeleted.first().first().toStringList(), QStringList{shown.key});
    QCOMPARE(currentChanged.size(), 1);
    QCOMPARE(currentChanged.first().first().toString(), older.key);

    // The last group is never deleted, and the user is not asked.
    port->events.clear();
    state.deleteAll();
    QCOMPARE(port->events, QStringList{QStringLiteral("toast:必须至少保留一个任务组,请勿清除")});
    QCOMPARE(state.groups().size(), 1);
}

// Creates a group through the text question, answered inside createTask(), so the events, the
// signal and the stored row can be checked without waiting.
void TestPageFlows::taskGroupCreationAsksForAName() {
    addGroup(QStringLiteral("组"), 1, true);
    TaskActivityState state;
    QSignalSpy changed(&state, &TaskActivityState::groupsChanged);
    port->textAnswer = QStringLiteral("新任务组");
    state.createTask();
    QCOMPARE(port->events.value(0), QStringLiteral("ask:添加任务组"));
    // Without an account the group stays on this client, and the user is told so.
    QCOMPARE(port->events.value(1),
             QStringLiteral("toast:没有登录账号,登录账号可以多客户端同步数据!"));
    QCOMPARE(changed.size(), 1);
    QStringList names;
    const auto stored = taskGroups::allGroups(*global::db);
    QVERIFY(stored);
    for (const TaskObject& g : *stored) names << g.name;
    // Groups are listed newest first: the one just made stands before the one created at 1.
    QCOMPARE(names, (QStringList{QStringLiteral("新任务组"), QStringLiteral("组")}));
    QCOMPARE(state.groups().size(), 2);
}

// Positions follow the default entries: 0 Windows, 1 macOS, 2 Android, 3 web. Without an address
// the web client names a missing web address and the others a missing download address, so both
// wordings have rows.
void TestPageFlows::clientMenus_data() {
    QTest::addColumn<bool>("configured");  // whether the service settings give addresses
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("android, QR") << true << 2 << "扫码安装"
                                 << "qr:https://a.example.com/app.apk";
    QTest::newRow("web, browser") << true << 3 << "在浏览器打开"
                                  << "url:https://web.example.com/";
    QTest::newRow("mac, copy") << true << 1 << "复制链接"
                               << "copy:https://m.example.com/app.dmg";
    QTest::newRow("android, no address") << false << 2 << "扫码安装"
                                         << "toast:未配置下载地址";
    QTest::newRow("web, no address") << false << 3 << "在浏览器打开"
                                     << "toast:未配置网页地址";
    QTest::newRow("windows download, no address") << false << 0 << "下载"
                                                  << "toast:未配置下载地址";
    QTest::newRow("copy, no address") << false << 0 << "复制链接"
                                      << "toast:未配置下载地址";
    // An entry that is not the client's own does nothing.
    QTest::newRow("windows, QR") << true << 0 << "扫码安装"
                                 << "";
    QTest::newRow("unknown") << true << 3 << "打开"
                             << "";
}

void TestPageFlows::clientMenus() {
    QFETCH(bool, configured);
    QFETCH(int, position);
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    // Position 0 gets no address here, so its rows either expect the missing-address notice or use
    // an entry it does not offer.
    if (configured) {
        ServiceSettings& settings = ServiceSettings::current();
        settings.clientMacosUrl = QStringLiteral("https://m.example.com/app.dmg");
        settings.clientAndroidUrl = QStringLiteral("https://a.example.com/app.apk");
        settings.clientWebUrl = QStringLiteral("https://web.example.com/");
    }
    ClientActivityState state;
    connect(&state, &ClientActivityState::qrCodeWanted, this,
            [this](const QString& url) { port->events << QStringLiteral("qr:") + url; });
    // The first fill stores the four entries once, however often the page opens.
    state.setDatas();
    state.setDatas();
    QCOMPARE(state.clients().size(), 4);
    // The stored clients keep the order of the defaults, which lets a row name a client by its
    // position.
    QCOMPARE(state.clients().at(position).name,
             ClientActivityState::defaultEntries().at(position).name);
    state.onMenu(state.clients().at(position), position, entry);
    QCOMPARE(port->events.value(0), expected);
    // One choice causes one event at most: an entry must not, for example, copy a link and also
    // report a missing address.
    QCOMPARE(port->events.size(), expected.isEmpty() ? 0 : 1);
}

// Both texts are refused before any request starts, so the notice is there when getVideo() returns
// and the flow stays free for the next text. The first case is empty, the second has words but no
// link.
void TestPageFlows::extractionRefusesWhatIsNoLink() {
    addGroup(QStringLiteral("组"), 1, true);
    Extraction flow;
    const QList<QPair<QString, QString>> cases{
        {QString(), QStringLiteral("toast:不能空!")},
        {QStringLiteral("没有链接的文字"), QStringLiteral("toast:不是合法链接,请输入视频链接!")},
    };
    for (const auto& [text, expected] : cases) {
        port->events.clear();
        flow.getVideo(text);
        QCOMPARE(port->events, QStringList{expected});
        QVERIFY(!flow.busy());
    }
}

// Takes one extraction from the share text to the stored row, then changes the groups from two
// sides: through the chooser of the flow itself and through a deletion on the task page. The flow
// must end each time with a save group that is stored.
void TestPageFlows::extractionStoresIntoTheSaveGroupAndFollowsOtherPages() {
    ParseServiceDouble service;
    service.install();
    service.reply(200, ParseServiceDouble::okBody("小猫的作品", "https://p3.img/cover.jpeg",
                                                  "https://v.example.com/cat.mp4"));
    const TaskObject other = addGroup(QStringLiteral("其他"), 1, false);
    const TaskObject save = addGroup(QStringLiteral("保存"), 2, true);
    Extraction flow;
    // The flow may learn its save group a moment after construction. Starting earlier could leave
    // the target of the material undecided.
    QTRY_COMPARE(flow.taskObject().key, save.key);

    // One request at a time: a second "提取视频" while the first waits is refused.
    service.hold();
    QSignalSpy extracted(&flow, &Extraction::extracted);
    flow.getVideo(QStringLiteral("复制此链接 https://v.douyin.com/abc/ 打开抖音"));
    QCOMPARE(port->events.last(), QStringLiteral("mask:获取中..."));
    // The first request must have arrived before the second is tried; otherwise a count of one at
    // the end would not show which of them was sent.
    QTRY_COMPARE(service.received().size(), size_t(1));
    QVERIFY(flow.busy());
    flow.getVideo(QStringLiteral("https://v.douyin.com/def/"));
    QCOMPARE(port->events.last(), QStringLiteral("toast:正在获取中,请稍候..."));
    service.release();
    QTRY_COMPARE(extracted.size(), 1);
    QVERIFY(!flow.busy());
    // The refused text was dropped, not queued: no second request follows when the first one ends.
    QCOMPARE(service.received().size(), size_t(1));
    const MaterialObject shown = flow.materialObject();
    QCOMPARE(shown.name, QStringLiteral("小猫的作品"));
    const auto stored = materials::materialByKey(*global::db, shown.key);
    QVERIFY(stored);
    QCOMPARE(stored->taskKey, save.key);

    // The chooser answers with another group: it becomes the save group.
    QStringList offered;
    int ticked = -1;
    connect(&flow, &Extraction::groupChoiceWanted, this,
            [&](const QStringList& names, int current, const Extraction::Choice& chosen) {
                offered = names;
                ticked = current;
                // Answers inside selectTask(). The names arrive as "保存", "其他" with 0 ticked, so
                // the index passed back is 1.
                chosen(int(names.indexOf(other.name)));
            });
    flow.selectTask();
    QCOMPARE(offered, (QStringList{save.name, other.name}));
    QCOMPARE(ticked, 0);
    QCOMPARE(flow.taskObject().key, other.key);
    const auto current = taskGroups::currentGroup(*global::db);
    QVERIFY(current);
    QCOMPARE(current->key, other.key);

    // The task-groups page deletes the group of the shown material: the extraction
    // forgets the material and keeps a save group that exists.
    TaskActivityState tasks;
    // Shown and current are separate marks. The chooser made the other group current, but the page
    // still opens with the group stored as shown, and this is the one deleteAll() removes.
    QCOMPARE(tasks.ctObject1().key, save.key);
    port->confirmAnswer = true;
    tasks.deleteAll();
    QTRY_VERIFY(!materials::materialByKey(*global::db, shown.key));
    QVERIFY(flow.materialObject().key != shown.key);
    QVERIFY(flow.materialObject().url.isEmpty());
    QCOMPARE(flow.taskObject().key, other.key);
}

// Runs three logins against a cloud double, with a real preferences file: a wrong password, a page
// that disappears, and a good login. Each gets its own record, so a late callback of one cannot be
// mistaken for the result of the next.
void TestPageFlows::loginThroughTheSessionsFlow() {
    LeanCloudDouble cloud;
    cloud.install();
    const QString account = QStringLiteral("reader@example.com");
    cloud.addUser(account, QStringLiteral("secret1"));
    const std::unique_ptr<Preferences> prefs =
        Preferences::openFile(home->filePath(QStringLiteral("prefs.ini")));
    QVERIFY(prefs);
    // Only borrowed: the unique_ptr above keeps ownership, and the pointer is taken back at the
    // end of the test before the object goes.
    global::sharedPreferences = prefs.get();
    // Identifies this client; the session record in the cloud is looked up by this value at the
    // end.
    global::only = QStringLiteral("1700000000000");
    Sessions& sessions = Sessions::instance();

    struct End {
        int calls = 0;
        // Starts with an outcome that no login here expects, so an untouched record cannot pass
        // for a result.
        Sessions::LoginEnd end = Sessions::LoginEnd::Stopped;
        QString message;
    };
    // The returned callback keeps a reference to the record, which must therefore live until the
    // login has ended.
    const auto recorder = [](End& out) {
        return [&out](Sessions::LoginEnd end, const QString& message) {
            ++out.calls;
            out.end = end;
            out.message = message;
        };
    };

    // A wrong password: refused, said, nothing stored.
    QObject page;
    End refused;
    sessions.login(account, QStringLiteral("wrong"), &page, recorder(refused));
    QTRY_COMPARE(refused.calls, 1);
    QCOMPARE(refused.end, Sessions::LoginEnd::Refused);
    QVERIFY(!refused.message.isEmpty());
    QCOMPARE(port->events.last(), QStringLiteral("toast:") + refused.message);
    QVERIFY(prefs->username().isEmpty());

    // A page closed before the admission: the login is not stored, nobody is called.
    End orphan;
    auto* gone = new QObject();
    // With its page gone this login calls nobody back, so the end of the mask is the only sign to
    // wait for. The spy is made after the first login ended and counts this one alone.
    QSignalSpy maskDone(&sessions, &Sessions::cloudMaskDone);
    sessions.login(account, QStringLiteral("secret1"), gone, recorder(orphan));
    // Deleted before the event loop runs again, hence before the reply to the login can be
    // handled.
    delete gone;
    QTRY_COMPARE(maskDone.size(), 1);  // the flow has ended
    QVERIFY(cloud.received(QStringLiteral("POST"), QStringLiteral("/1.1/classes/LoginObject"))
                .isEmpty());
    QCOMPARE(orphan.calls, 0);
    QVERIFY(prefs->username().isEmpty());

    // The right password: stored as the account and the last account, with this
    // client's session record in the cloud.
    End admitted;
    sessions.login(account, QStringLiteral("secret1"), &page, recorder(admitted));
    QTRY_COMPARE(admitted.calls, 1);
    QCOMPARE(admitted.end, Sessions::LoginEnd::LoggedIn);
    QCOMPARE(prefs->username(), account);
    QCOMPARE(prefs->usernameLast(), account);
    QCOMPARE(
        cloud.records(QStringLiteral("LoginObject"), QStringLiteral("only"), global::only).size(),
        1);
    global::sharedPreferences = nullptr;
}

void TestPageFlows::localClearing_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("tables");  // whether the groups and materials go too
    QTest::newRow("all") << QString::fromUtf8(clearing::kAll) << true;
    QTest::newRow("files") << QString::fromUtf8(clearing::kFiles) << false;
}

// Clears the local data twice, first cancelled and then confirmed, with and without the tables.
// The menu text alone decides whether rows go as well as files.
void TestPageFlows::localClearing() {
    QFETCH(QString, menu);
    QFETCH(bool, tables);
    const TaskObject group = addGroup(QStringLiteral("组"), 1, true);
    const MaterialObject a = addMaterial(group, QStringLiteral("甲"), 2, true);
    const MaterialObject b = addMaterial(group, QStringLiteral("乙"), 3, true);
    QList<int> exits;
    // Replaces the real exit, which would end the test run, by a list of the codes asked for.
    global::environment().exit = [&exits](int code) { exits << code; };

    // "取消": nothing goes.
    port->confirmAnswer = false;
    clearing::onMenu_delete(menu);
    QCOMPARE(port->events.last(), QStringLiteral("confirm:清除提示"));
    QVERIFY(!clearing::running());
    QVERIFY(QFile::exists(a.path) && QFile::exists(b.imagePath));

    // "确认": the files go (on their own thread), then the rows when asked for, then
    // the notice whose button ends the application.
    port->confirmAnswer = true;
    clearing::onMenu_delete(menu);
    // Already true when the call returns, although the files are still being removed on their
    // thread.
    QVERIFY(clearing::running());
    // Exit is the last step, reached once the port closes the notice, so waiting for it covers the
    // files and rows before it. The list also shows that it is asked for once, with code 0.
    QTRY_COMPARE(exits, QList<int>{0});
    QVERIFY(!clearing::running());
    QVERIFY(port->events.contains(QStringLiteral("mask:清除中...")));
    QCOMPARE(port->events.last(),
             QStringLiteral("inform:清除完毕,将要关闭应用一次,关闭后请自行打开应用"));
    for (const MaterialObject& m : {a, b})
        QVERIFY(!QFile::exists(m.path) && !QFile::exists(m.imagePath));
    const auto groups = taskGroups::allGroups(*global::db);
    QVERIFY(groups);
    // Clearing everything leaves no group at all, while the task page refuses to delete its last
    // one.
    QCOMPARE(groups->size(), tables ? 0 : 1);
    // When only files are cleared, the rows stay although the files they name are gone.
    QCOMPARE(bool(materials::materialByKey(*global::db, a.key)), !tables);
}

// The class with Q_OBJECT is declared in this source file, so its generated meta-object code is
// included right below; without it the test would not link.
VIDRAKE_TEST_GUILESS_MAIN(TestPageFlows)
#include "tst_page_flows.moc"
