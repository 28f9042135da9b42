/*
 * Drives the task page with mouse clicks, key presses and menu entries, then compares what the
 * page shows with what the database stores and what the local test servers received. Tests write
 * their rows straight into global::db and then call openPage(), because a page reads the store
 * when it is made; rows added later need a re-read. The app, the servers and the scratch folder
 * last for the whole run, while init() empties both tables before each test. Lists are sorted by
 * createDate, largest first, so the dates given to the rows decide which row number a click hits.
 */
#include <QtTest>

#include <QAbstractItemModelTester>

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QToolTip>

#include <httplib.h>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/leancloud.h"
#include "core/download/download.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "core/store/taskGroups.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/openUri.h"
#include "gui/kit/popTooltip.h"
#include "gui/media/CoverCache.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/BasicListCell.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "gui/pages/handles.h"
#include "support/AppFixture.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/StoreRows.h"

namespace {

using Part = BasicGridCell::Part;

// Sorted like the page's group list, so at(0) is the group with the largest createDate and the
// positions match the rows used by clickGroup(). The result is dereferenced unchecked, so call it
// only while the database can be read.
QList<TaskObject> storedGroups() {
    return *queryTaskObject(*global::db, {}, {}, QStringLiteral("createDate DESC"));
}
// Returns one group's rows in the order the grid shows them, which lets tests compare names() of
// this list with shownMaterials() directly. Like storedGroups(), it needs a query that succeeds.
QList<MaterialObject> storedMaterials(const QString& taskKey) {
    return *queryMaterialObject(*global::db, QStringLiteral("taskKey == ?"), {taskKey},
                                QStringLiteral("createDate DESC"));
}
// Empty both when the query fails and when no row has the key. A caller that dereferences the
// result must know that the row exists.
std::optional<MaterialObject> storedMaterial(const QString& key) {
    const auto list = queryMaterialObject(*global::db, QStringLiteral("key == ?"), {key});
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first();
}

// The two flags are independent: shown is read back as isHistory and picks the group a new page
// opens on, current is read back as isCurrent. createDate decides the row in the list.
TaskObject addGroup(const QString& name, qint64 createDate, bool shown = false,
                    bool current = false, const QString& cover = {}) {
    return storerows::addGroup(*global::db, name, createDate, shown, current, cover);
}

// Tests that add a row while a page is open follow it with something that makes the page read
// again: upDatas(), upDatas_listview(), an announcement or a click on the tab.
MaterialObject addMaterial(const TaskObject& group, const QString& name, qint64 createDate,
                           const QString& url = {}, const QString& cover = {}) {
    return storerows::addMaterial(*global::db,
                                  storerows::newMaterial(group, name, createDate, url, cover));
}

// QFile does not create folders, so the parent path is made first. A failed open ends the run
// through qFatal() rather than letting a test go on without its file. The path is returned so that
// the call can sit inside setMaterialPaths(); the file is closed by then, as f goes out of scope.
QString writeFile(const QString& path, const QByteArray& bytes = "data") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("write file");
    f.write(bytes);
    return path;
}

// Both columns are written on each call, so an empty QString clears a path. The passed m keeps its
// old values; read the row again with storedMaterial() to see the new ones.
void setMaterialPaths(const MaterialObject& m, const QString& path, const QString& imagePath) {
    updateMaterialObject(*global::db,
                         {{&MaterialObject::path, path}, {&MaterialObject::imagePath, imagePath}},
                         QStringLiteral("key == ?"), {m.key});
}

// Comparing name lists checks the number, the order and the identity of rows in one step, and a
// failure prints readable text.
QStringList names(const QList<MaterialObject>& list) {
    QStringList out;
    for (const auto& m : list) out << m.name;
    return out;
}

QStringList groupNames(const QList<TaskObject>& list) {
    QStringList out;
    for (const auto& g : list) out << g.name;
    return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init() ahead of each test
// and each data row. A test must therefore set up its own rows, while members such as page carry
// over from the test before until openPage() replaces them.
class TestTasks : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    // Belongs to the fixture and is valid between fixture.start() and fixture.stop(); it is not
    // deleted here.
    MyApp* app = nullptr;
    ParseServiceDouble* service = nullptr;
    FileServer* files = nullptr;
    // Root of the files the tests write on disk. Tests use their own subfolders ("del", "batch",
    // "one", "save"), so leftovers of one do not disturb the counts of another.
    QTemporaryDir* scratch = nullptr;
    // Null before the first openPage() and after closedPageReceivesNothing() has deleted it.
    // Deleting a null pointer does nothing, so cleanupTestCase() copes with both.
    TaskActivity* page = nullptr;

    // One overlay serves toasts and masks alike, and its text can outlast the action that set it.
    // Tests that expect the same kind of message twice dismiss it and wait for it to go before
    // they act again.
    Overlay* overlay() const { return Overlay::instance(); }
    QString status() const { return app->home()->statusText(); }
    // Taken from the page's state, not from the model the grid paints; where the two could differ,
    // a test has to look at materialModel() as well.
    QStringList shownMaterials() const { return names(page->state()->materials().toList()); }

    // A fresh page over what the database holds now (the page reads once, when made).
    void openPage() {
        // The old page is handed over and the new one takes its place, so pointers to widgets of
        // the old page must not be used after this call. A failing QVERIFY in a helper returns
        // from the helper only, and the calling test carries on.
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }
    void clearTables() {
        // Without a condition remove() empties the whole table. It returns an error text, so
        // comparing with an empty string is the check for success.
        QCOMPARE(global::db->remove(QStringLiteral("MaterialObject")), QString());
        QCOMPARE(global::db->remove(QStringLiteral("TaskObject")), QString());
    }
    void clickGroup(int row) {
        // visualRect() is given in viewport coordinates, so the click has to go to the viewport
        // and not to the view. Nothing is scrolled here: the row must already be visible.
        const QRect r = page->groupView()->visualRect(page->groupModel()->index(row));
        QTest::mouseClick(page->groupView()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickPart(int row, Part part) {
        // Scrolling comes first because cardRect() depends on the scroll position, and a click
        // outside the viewport would not hit the card.
        page->gridView()->scrollTo(page->materialModel()->index(row));
        const QRect r = BasicGridCell::partRect(part, page->gridView()->cardRect(row));
        // An empty rectangle still has a centre, so without this check the click would land on
        // some unrelated point and the test would fail later for no clear reason.
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(page->gridView()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Skips the pop-up and calls the handler behind the card menu with the entry's text. The
    // material comes from the model, so a test that changes a row in the database has the page
    // read it again before calling this.
    void act(int row, const QString& entry) {
        page->state()->onDetails_gridView2(page->materialModel()->material(row), entry);
    }

private slots:
    // The order counts: the service double exists before useServices() takes it, the services are
    // set before the app starts, and app can be fetched only once start() has succeeded.
    void initTestCase() {
        service = new ParseServiceDouble();
        files = new FileServer();
        scratch = new QTemporaryDir();
        testnet::useServices(*service);
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
    }
    // Tears down from the user inwards: the page goes before the app it lives in, and the servers
    // go after the app has stopped, so nothing is left to call them. Deleting the QTemporaryDir
    // removes the folder with the files in it.
    void cleanupTestCase() {
        delete page;
        fixture.stop();
        delete files;
        delete service;
        delete scratch;
    }
    void init() {
        // Work left over from the previous test has to end before the tables are emptied, or it
        // could still write into the rows of the next one.
        QVERIFY(fixture.settle());
        fixture.setAccount(QString());
        // Takes back the made-up system of previewVideoOnWindows7OpensTheBrowser(). Doing it here
        // also covers the case where that test stopped at a failed check.
        global::environment().system = global::Environment::native().system;
        clearTables();
    }

    void theHomeTabMakesThePage();
    void modelsPassTheModelTester();
    void initialLoadAndChoosingAGroup();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs the test once
    // for each row that slot adds.
    void createTask_data();
    void createTask();
    void deleteTheShownGroup();
    void deletingAnotherGroupKeepsTheCurrentOne();
    void deletingTheCurrentGroupChosenAfterLoading();
    void aLockedDatabaseKeepsThePage_data();
    void aLockedDatabaseKeepsThePage();
    void upDatasSwitchesOrOnlyRereads();
    void thePageFollowsTheGroupOfAnExtraction();
    void checkMarksAndSelectAllAreStored();
    void batchDownload();
    void reverseTwiceAndExtractAfterwards();
    void copyOpenAndPreviewActions();
    void previewVideoOnWindows7OpensTheBrowser_data();
    void previewVideoOnWindows7OpensTheBrowser();
    void deleteOneMaterial();
    void downloadActionsDownloadOnceThenOpen();
    void extractAgain_data();
    void extractAgain();
    void detailsDialog();
    void cardMenuAndTitle();
    void groupRowShades();
    void gridColumnsFollowTheWidth_data();
    void gridColumnsFollowTheWidth();
    void keyboardKeepsTheCurrentCardAcrossRereads();
    void longGroupNamesAreElided();
    void largeGroupPaintsOnlyWhatIsVisible();
    void rapidClicksEndConsistent();
    void closedPageReceivesNothing();
};

// Both list models keep Qt's model contract through every kind of change the page
// makes: first fill, a re-read in place, a reorder, a shrink, hover and covers.
void TestTasks::modelsPassTheModelTester() {
    // Each cover address ends in the group's name, so coverArrived() can be aimed at a single row.
    const auto groupsNamed = [](const QStringList& names) {
        QList<TaskObject> list;
        for (const QString& n : names) {
            TaskObject g;
            g.name = n;
            g.imageUrl = QStringLiteral("http://127.0.0.1:9/") + n;
            list << g;
        }
        return list;
    };
    GroupListModel groups;
    // The tester listens to the model's signals and reports a broken contract as a test failure.
    // Calls below that have no QCOMPARE of their own are therefore checked too.
    QAbstractItemModelTester groupTester(&groups,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<TaskObject> three = groupsNamed({"甲", "乙", "丙"});
    groups.setGroups(three);
    QCOMPARE(groups.rowCount(), 3);
    // Hovers a real row, then one past the end (rows are 0 to 2), then none. The model must not
    // report changes for a row that does not exist.
    groups.setHoverRow(1);
    groups.setHoverRow(5);
    groups.setHoverRow(-1);
    // Same length and same order with one changed name: the re-read in place, as opposed to the
    // shrink from three rows to one and then to none further down.
    three[1].name = QStringLiteral("乙二");
    groups.setGroups(three);
    QCOMPARE(groups.group(1).name, QStringLiteral("乙二"));
    groups.coverArrived(three[2].imageUrl);
    groups.setGroups(three.mid(0, 1));
    QCOMPARE(groups.rowCount(), 1);
    groups.setGroups({});
    QCOMPARE(groups.rowCount(), 0);

    MaterialListModel materials;
    QAbstractItemModelTester materialTester(&materials,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<MaterialObject> list;
    for (int i = 0; i < 5; ++i) {
        MaterialObject m;
        m.name = QStringLiteral("素材%1").arg(i);
        // Only two addresses for five rows: c0 for rows 0, 2 and 4, c1 for rows 1 and 3. The later
        // coverArrived(list[1].imageUrl) thus concerns two rows at once.
        m.imageUrl = QStringLiteral("http://127.0.0.1:9/c%1").arg(i % 2);
        list << m;
    }
    materials.setMaterials(list);
    QCOMPARE(materials.rowCount(), 5);
    list[3].isCheck = true;  // the same keys in the same order: rows change in place
    materials.setMaterials(list);
    QVERIFY(materials.material(3).isCheck);
    materials.coverArrived(list[1].imageUrl);
    // After the reversal list[0] is the former row 4, so finding its key at row 0 shows that the
    // lookup by key follows a reorder.
    std::reverse(list.begin(), list.end());
    materials.setMaterials(list);
    QCOMPARE(materials.rowOfKey(list[0].key), 0);
    // Keeps rows 1 and 2 of five, so rows disappear at both ends in a single update.
    materials.setMaterials(list.mid(1, 2));
    QCOMPARE(materials.rowCount(), 2);
    materials.setMaterials({});
    QCOMPARE(materials.rowCount(), 0);
}

// Uses the page the home window builds for its own tab, not one from openPage(), so it also checks
// how the tab and the page are connected.
void TestTasks::theHomeTabMakesThePage() {
    TaskObject g = addGroup(QStringLiteral("默认组"), 1000, true, true);
    addMaterial(g, QStringLiteral("第一条"), 2000);
    app->home()->tabBar()->setCurrentIndex(1);
    auto* tab = qobject_cast<TaskActivity*>(app->home()->page(1));
    QVERIFY(tab);
    // Other parts of the program reach the task page through this handle, so it has to point at
    // the page the tab has just made.
    QCOMPARE(handles::controllerKey_taskActivity.data(), tab);
    QTRY_COMPARE(names(tab->state()->materials().toList()), QStringList{QStringLiteral("第一条")});
    QCOMPARE(status(), QStringLiteral("任务组数量:1"));
    // Selecting the tab again re-reads the materials.
    addMaterial(g, QStringLiteral("第二条"), 3000);
    // Tab 1 is already current, so setting the index again would change nothing. A real click on
    // the tab is what triggers the second read.
    QTest::mouseClick(app->home()->tabBar(), Qt::LeftButton, {},
                      app->home()->tabBar()->tabRect(1).center());
    QCOMPARE(names(tab->state()->materials().toList()),
             (QStringList{QStringLiteral("第二条"), QStringLiteral("第一条")}));
    app->home()->tabBar()->setCurrentIndex(0);
}

void TestTasks::initialLoadAndChoosingAGroup() {
    // Shown and current sit on different groups here, which proves that the shown flag alone picks
    // the opening group. By date the rows are c (3000) at 0, b (2000) at 1 and a (1000) at 2.
    const TaskObject a = addGroup(QStringLiteral("旅行"), 1000, /*shown*/ true);
    const TaskObject b = addGroup(QStringLiteral("美食"), 2000, false, /*current*/ true);
    const TaskObject c = addGroup(QStringLiteral("<b>宠物</b>"), 3000);
    addMaterial(a, QStringLiteral("海边"), 10);
    addMaterial(a, QStringLiteral("山顶"), 20);
    addMaterial(c, QStringLiteral("猫"), 30);
    openPage();
    QCOMPARE(groupNames(page->state()->groups()),
             (QStringList{QStringLiteral("<b>宠物</b>"), QStringLiteral("美食"),
                          QStringLiteral("旅行")}));
    QCOMPARE(page->state()->ctObject1().key, a.key);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("旅行"));
    QCOMPARE(shownMaterials(), (QStringList{QStringLiteral("山顶"), QStringLiteral("海边")}));
    QCOMPARE(status(), QStringLiteral("任务组数量:3"));

    // Choosing a group moves the shown flag and clears select-all.
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("取消全选"));
    clickGroup(0);
    QCOMPARE(page->state()->ctObject1().key, c.key);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("<b>宠物</b>"));
    QCOMPARE(page->groupNameLabel()->shownText(),
             QStringLiteral("<b>宠物</b>"));  // drawn as written
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("猫")});
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
    QVERIFY(!page->state()->selectAllFlag());
    // Exactly one group may carry isHistory. Counting catches a switch that sets the flag on the
    // new group and forgets to clear it on the old one.
    const QList<TaskObject> stored = storedGroups();
    QCOMPARE(std::count_if(stored.begin(), stored.end(),
                           [](const TaskObject& g) { return g.isHistory; }),
             1);
    QVERIFY(std::find_if(stored.begin(), stored.end(), [&](const TaskObject& g) {
                return g.key == c.key && g.isHistory;
            }) != stored.end());
    // The current group is untouched by choosing.
    QCOMPARE(storedGroups().at(1).isCurrent, true);

    // The keyboard chooses a row too.
    page->groupView()->setFocus();
    // Setting the current index only moves the keyboard position; Return is what chooses the
    // group. Row 2 is a, the oldest.
    page->groupView()->setCurrentIndex(page->groupModel()->index(2));
    QTest::keyClick(page->groupView(), Qt::Key_Return);
    QCOMPARE(page->state()->ctObject1().key, a.key);

    // The shown flag survives a new page (a restart reads it back).
    openPage();
    QCOMPARE(page->state()->ctObject1().key, a.key);
}

void TestTasks::createTask_data() {
    QTest::addColumn<QString>("user");
    QTest::newRow("logged out") << QString();
    // The ampersand would split a form-encoded body, so this name shows that the user name arrives
    // whole.
    QTest::newRow("logged in") << QStringLiteral("tom&jerry");
}

void TestTasks::createTask() {
    QFETCH(QString, user);
    const TaskObject a = addGroup(QStringLiteral("旅行"), 1000, true, true);
    openPage();
    fixture.setAccount(user);
    LeanCloudDouble cloud;
    // The service settings are global, so a copy is kept for putting back at the end.
    const ServiceSettings saved = ServiceSettings::current();
    // The guard is declared after cloud and so runs before cloud is destroyed: the old settings
    // are back while the double still exists. It also runs when a failed check returns early.
    const auto restore = qScopeGuard([saved] { ServiceSettings::current() = saved; });
    cloud.install();
    // Reads the received requests anew at each call, which lets QTRY_COMPARE poll for a request
    // that arrives after the dialog has closed.
    const auto sent = [&cloud] { return cloud.received("POST", "/1.1/classes/TaskGroupObject"); };

    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    QWidget* dialog = guitest::activeDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("添加任务组"));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("inputField"));
    QVERIFY(field);
    // An empty name is refused by the dialog.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    QCOMPARE(guitest::activeDialog(), dialog);
    field->setText(QStringLiteral("新的组 & <i>"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!guitest::activeDialog());

    const QList<TaskObject> groups = storedGroups();
    QCOMPARE(groupNames(groups),
             (QStringList{QStringLiteral("新的组 & <i>"), QStringLiteral("旅行")}));
    QCOMPARE(groups.first().name_low, QStringLiteral("新的组 & <i>"));
    // A new group gets neither flag: it appears in the list at once, but the shown and the current
    // group stay what they were.
    QVERIFY(!groups.first().isHistory && !groups.first().isCurrent);
    QCOMPARE(groupNames(page->state()->groups()), groupNames(groups));
    QCOMPARE(page->state()->ctObject1().key, a.key);  // the shown group stays
    if (user.isEmpty()) {
        QCOMPARE(overlay()->text(), QStringLiteral("没有登录账号,登录账号可以多客户端同步数据!"));
    } else {
        QTRY_COMPARE(sent().size(), 1);
        // The key and the user name are sent as they are, the group's name in base64. It is
        // decoded before comparing, which also shows that the ampersand and the tag come through
        // unchanged.
        const QJsonObject record = sent().first().json().toObject();
        QCOMPARE(record.value("key").toString(), groups.first().key);
        QCOMPARE(global::decode_base64(record.value("name").toString()),
                 QStringLiteral("新的组 & <i>"));
        QCOMPARE(record.value("username").toString(), user);
        QVERIFY(overlay()->text() != QStringLiteral("没有登录账号,登录账号可以多客户端同步数据!"));
    }

    // Cancelling creates nothing.
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    QTest::mouseClick(
        guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("cancelButton")),
        Qt::LeftButton);
    QTRY_VERIFY(!guitest::activeDialog());
    QCOMPARE(storedGroups().size(), 2);
    // Counts requests of all kinds, not just posts of groups: cancelling must add nothing to the
    // one from the confirmed dialog.
    QCOMPARE(cloud.received().size(), user.isEmpty() ? 0 : 1);  // logged out: nothing sent
}

// The group to delete is both shown and current, so the remaining one has to take over both flags.
// Its materials cover the possible states of a path: a real file, a file already gone, no path at
// all and a folder.
void TestTasks::deleteTheShownGroup() {
    const QString docs = scratch->filePath(QStringLiteral("del"));
    const TaskObject keep = addGroup(QStringLiteral("保留"), 1000);
    const TaskObject gone = addGroup(QStringLiteral("旧组"), 2000, true, true);
    const MaterialObject m1 = addMaterial(gone, QStringLiteral("一"), 10);
    const MaterialObject m2 = addMaterial(gone, QStringLiteral("二"), 20);
    const MaterialObject m3 = addMaterial(gone, QStringLiteral("三"), 30);
    const MaterialObject other = addMaterial(keep, QStringLiteral("别的"), 40);
    setMaterialPaths(m1, writeFile(docs + "/1.mp4"), writeFile(docs + "/1.jpeg"));
    setMaterialPaths(m2, docs + "/missing.mp4", QString());  // deleted outside the app
    QDir().mkpath(docs + "/folder");
    setMaterialPaths(m3, docs + "/folder", docs + "/folder");  // a folder is never removed
    // These files belong to the group that stays and must survive the deletion.
    setMaterialPaths(other, writeFile(docs + "/other.mp4"), writeFile(docs + "/other.jpeg"));
    openPage();

    // Cancelling keeps everything.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QWidget* dialog = nullptr;
    // The assignment inside the macro asks for the dialog again at each try, since it need not be
    // open when the click returns.
    QTRY_VERIFY((dialog = guitest::activeDialog()));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("删除任务组"));
    // Of the five paths on record two are files: one is gone, two are a folder.
    QCOMPARE(
        dialog->findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
        QStringLiteral("您将清除当前:旧组,任务组所有数据,您确定吗?\n将同时删除已下载的 2 个文件"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!guitest::activeDialog());
    QCOMPARE(storedGroups().size(), 2);
    QVERIFY(QFile::exists(docs + "/1.mp4"));

    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTRY_VERIFY(guitest::activeDialog());
    QTest::mouseClick(
        guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
        Qt::LeftButton);
    // The deletion may finish after the confirming click, so the row count is polled; the checks
    // that follow rely on the group being gone.
    QTRY_COMPARE(storedGroups().size(), 1);
    QVERIFY(!QFile::exists(docs + "/1.mp4"));
    QVERIFY(!QFile::exists(docs + "/1.jpeg"));
    QVERIFY(QFileInfo(docs + "/folder").isDir());
    QVERIFY(QFile::exists(docs + "/other.mp4") && QFile::exists(docs + "/other.jpeg"));
    QVERIFY(storedMaterials(gone.key).isEmpty());
    QCOMPARE(names(storedMaterials(keep.key)), QStringList{QStringLiteral("别的")});
    const TaskObject left = storedGroups().first();
    // Both flags have moved to the only group left. The status text announces the new default
    // because the deleted group was the current one; compare
    // deletingAnotherGroupKeepsTheCurrentOne(), where it stays silent.
    QVERIFY(left.isHistory);
    QVERIFY(left.isCurrent);
    QCOMPARE(status(), QStringLiteral("默认保存的任务组修改为:保留"));
    QCOMPARE(page->state()->ctObject1().key, keep.key);
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("别的")});
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("保留"));

    // The last group stays.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    // With a single group left the click does not even ask: no dialog opens, and a toast gives the
    // reason.
    QVERIFY(!guitest::activeDialog());
    QCOMPARE(overlay()->text(), QStringLiteral("必须至少保留一个任务组,请勿清除"));
    QCOMPARE(storedGroups().size(), 1);
}

// Here the shown group is deleted while another one is current. The newest remaining group (3000)
// becomes the shown one, and isCurrent stays on the group dated 1000.
void TestTasks::deletingAnotherGroupKeepsTheCurrentOne() {
    const TaskObject current = addGroup(QStringLiteral("当前"), 1000, false, true);
    addGroup(QStringLiteral("最新"), 3000);
    const TaskObject shown = addGroup(QStringLiteral("显示"), 2000, true);
    openPage();
    // Puts a known text into the status bar. Finding it unchanged at the end proves that no
    // message about a new default group was written.
    global::zhuangtailan(QStringLiteral("之前"));
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(
        guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
        Qt::LeftButton);
    QTRY_COMPARE(storedGroups().size(), 2);
    const QList<TaskObject> groups = storedGroups();
    QCOMPARE(groups.at(0).name, QStringLiteral("最新"));
    QVERIFY(groups.at(0).isHistory && !groups.at(0).isCurrent);
    QVERIFY(!groups.at(1).isHistory && groups.at(1).isCurrent);
    QCOMPARE(status(), QStringLiteral("之前"));
    QCOMPARE(page->state()->ctObject1().name, QStringLiteral("最新"));
    Q_UNUSED(current);
    Q_UNUSED(shown);
}

// The page reads its groups while "显示" is not current, and the database changes afterwards.
// Deleting must go by the stored flag: the page's older copy would leave no current group behind.
void TestTasks::deletingTheCurrentGroupChosenAfterLoading() {
    addGroup(QStringLiteral("当前"), 1000, false, true);
    const TaskObject newest = addGroup(QStringLiteral("最新"), 3000);
    const TaskObject shown = addGroup(QStringLiteral("显示"), 2000, true);
    const MaterialObject m = addMaterial(shown, QStringLiteral("素材"), 10);
    openPage();
    // After the page has read its groups, the extraction page makes the shown group the
    // current one.
    QVERIFY(taskGroups::setCurrentGroup(*global::db, shown.key));
    // The spies are attached after setCurrentGroup(), so the counts below cover the deletion
    // alone.
    QSignalSpy groupsDeleted(&DataEvents::instance(), &DataEvents::groupsDeleted);
    QSignalSpy materialsDeleted(&DataEvents::instance(), &DataEvents::materialsDeleted);
    QSignalSpy currentChanged(&DataEvents::instance(), &DataEvents::currentGroupChanged);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(
        guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
        Qt::LeftButton);
    QTRY_COMPARE(storedGroups().size(), 2);
    // Collecting the keys of all current groups checks two things in one comparison: there is
    // exactly one, and it is the newest.
    QStringList current;
    for (const TaskObject& g : storedGroups())
        if (g.isCurrent) current << g.key;
    QCOMPARE(current, QStringList{newest.key});
    QVERIFY(storedGroups().first().isHistory);
    QCOMPARE(status(), QStringLiteral("默认保存的任务组修改为:最新"));
    QCOMPARE(currentChanged.size(), 1);
    // The outer first() is the first emission, the inner one its first argument.
    QCOMPARE(currentChanged.first().first().toString(), newest.key);
    QCOMPARE(groupsDeleted.size(), 1);
    QCOMPARE(groupsDeleted.first().first().toStringList(), QStringList{shown.key});
    // The materials of the group are announced in one signal that carries a list of keys, not in
    // one signal for each.
    QCOMPARE(materialsDeleted.size(), 1);
    QCOMPARE(materialsDeleted.first().first().toStringList(), QStringList{m.key});
    QCOMPARE(page->state()->ctObject1().key, newest.key);
}

void TestTasks::aLockedDatabaseKeepsThePage_data() {
    QTest::addColumn<QString>("lock");
    // BEGIN IMMEDIATE takes SQLite's write lock while other connections can still read, so the
    // page's attempt fails when it writes.
    QTest::newRow("another program writes") << QStringLiteral("BEGIN IMMEDIATE");
    // BEGIN EXCLUSIVE also shuts out readers, except in WAL mode, so the switch can fail as early
    // as its first read.
    QTest::newRow("another program holds it all") << QStringLiteral("BEGIN EXCLUSIVE");
}

void TestTasks::aLockedDatabaseKeepsThePage() {
    QFETCH(QString, lock);
    const TaskObject a = addGroup(QStringLiteral("甲"), 2000, true);
    const TaskObject b = addGroup(QStringLiteral("乙"), 1000);
    addMaterial(a, QStringLiteral("甲的素材"), 10);
    addMaterial(b, QStringLiteral("乙的素材"), 20);
    openPage();
    QString error;
    // SQLite locks apply between connections. A second connection to the same file plays the other
    // program; a lock taken through global::db would not hinder the page.
    const std::unique_ptr<Database> other = Database::open(global::db->path(), &error);
    QVERIFY2(other, qPrintable(error));
    QCOMPARE(other->execute(lock), QString());
    // Rolls back if a check fails on the way. It is declared after other, so it runs while that
    // connection is still open; further down it is dismissed because the test ends the lock itself
    // and checks the result.
    auto release = qScopeGuard([&other] { other->execute(QStringLiteral("ROLLBACK")); });

    clickGroup(1);
    // The click came to nothing, so state, label, material list, painted model and shaded row must
    // all still agree on the old group. A switch that changes the page before its write has
    // succeeded would fail here.
    QCOMPARE(page->state()->ctObject1().key, a.key);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("甲"));
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("甲的素材")});
    QCOMPARE(names(QList<MaterialObject>{page->materialModel()->material(0)}),
             QStringList{QStringLiteral("甲的素材")});
    QVERIFY(page->groupModel()->group(0).isHistory);  // the shaded row
    QVERIFY(!page->groupModel()->group(1).isHistory);
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY2(overlay()->text().startsWith(QStringLiteral("数据库错误:")),
             qPrintable(overlay()->text()));

    // Other operations keep the page too.
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    // The same rule holds for select-all: the label and the flag may turn only when the marks
    // could be stored.
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
    QVERIFY(!page->state()->selectAllFlag());

    // Once the lock is gone the same click switches.
    release.dismiss();
    QCOMPARE(other->execute(QStringLiteral("ROLLBACK")), QString());
    clickGroup(1);
    QCOMPARE(page->state()->ctObject1().key, b.key);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("乙"));
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("乙的素材")});
    QVERIFY(page->groupModel()->group(1).isHistory);
}

// upDatas() has two ways to go. For a group that is not shown it switches to it and stores the
// cover passed along; for the shown one it just reads the materials again.
void TestTasks::upDatasSwitchesOrOnlyRereads() {
    const TaskObject shown = addGroup(QStringLiteral("显示的"), 1000, true);
    TaskObject current = addGroup(QStringLiteral("当前的"), 2000, false, true);
    openPage();
    addMaterial(current, QStringLiteral("新素材"), 10);
    current.imageUrl = QStringLiteral("https://p.example.com/new.jpeg");
    // Goes through the global handle, the way another page would call it.
    handles::controllerKey_taskActivity->upDatas(current);
    QCOMPARE(page->state()->ctObject1().key, current.key);
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("新素材")});
    QList<TaskObject> groups = storedGroups();
    QCOMPARE(groups.at(0).imageUrl, current.imageUrl);
    QVERIFY(groups.at(0).isHistory && !groups.at(1).isHistory);

    // The shown group is the current one now: only the materials are re-read, and the
    // group's cover is not written.
    addMaterial(current, QStringLiteral("再一条"), 20);
    current.imageUrl = QStringLiteral("https://p.example.com/other.jpeg");
    page->upDatas(current);
    QCOMPARE(shownMaterials(), (QStringList{QStringLiteral("再一条"), QStringLiteral("新素材")}));
    // The argument carried other.jpeg, yet the store still has new.jpeg from the first call.
    QCOMPARE(storedGroups().at(0).imageUrl, QStringLiteral("https://p.example.com/new.jpeg"));
    Q_UNUSED(shown);
}

void TestTasks::thePageFollowsTheGroupOfAnExtraction() {
    // The shown group was the current one when the page read it.
    const TaskObject shown = addGroup(QStringLiteral("显示的"), 1000, true, true);
    // The later date puts this group at row 0 and the shown one at row 1, which is what the at()
    // calls below rely on.
    const TaskObject other = addGroup(QStringLiteral("另一个"), 2000);
    addMaterial(shown, QStringLiteral("旧素材"), 5);
    openPage();
    // The extraction page chooses another current group and stores a material into it.
    QVERIFY(taskGroups::setCurrentGroup(*global::db, other.key));
    const MaterialObject m = addMaterial(other, QStringLiteral("新素材"), 10, {},
                                         QStringLiteral("https://p.example.com/c.jpeg"));
    // The material has to be in the database before it is announced, because the page reads it
    // from there. The checks follow without waiting, so the page must have switched by the time
    // this call returns.
    DataEvents::instance().announceMaterialStored(m.key, other.key);
    QCOMPARE(page->state()->ctObject1().key, other.key);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("另一个"));
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("新素材")});
    const QList<TaskObject> groups = storedGroups();
    QCOMPARE(groups.at(0).key, other.key);
    QVERIFY(groups.at(0).isHistory && !groups.at(1).isHistory);
    // The group has no cover of its own, so it takes the one of the material just stored.
    QCOMPARE(groups.at(0).imageUrl, m.imageUrl);
    // The direct refresh of the extraction page follows the same way.
    QVERIFY(taskGroups::setCurrentGroup(*global::db, shown.key));
    addMaterial(shown, QStringLiteral("又一条"), 20);
    // Row 1 is the group dated 1000. The page shows the other one at this point, so the call has
    // to switch and not merely read again.
    page->upDatas(storedGroups().at(1));
    QCOMPARE(page->state()->ctObject1().key, shown.key);
    QCOMPARE(shownMaterials(), (QStringList{QStringLiteral("又一条"), QStringLiteral("旧素材")}));
}

void TestTasks::checkMarksAndSelectAllAreStored() {
    const TaskObject a = addGroup(QStringLiteral("甲"), 1000, true);
    const TaskObject b = addGroup(QStringLiteral("乙"), 2000);
    addMaterial(a, QStringLiteral("一"), 10);
    addMaterial(a, QStringLiteral("二"), 20);
    addMaterial(b, QStringLiteral("别组"), 30);
    openPage();

    // Row 1 is "一" (date 10), as "二" (date 20) comes first. A tick must reach the database, the
    // page's state and the model's check role; a second click takes it back.
    clickPart(1, Part::Check);
    QVERIFY(storedMaterials(a.key).at(1).isCheck);
    QVERIFY(page->state()->materials().at(1).isCheck);
    QCOMPARE(page->materialModel()->index(1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    clickPart(1, Part::Check);
    QVERIFY(!storedMaterials(a.key).at(1).isCheck);
    // Space ticks the current card.
    page->gridView()->setFocus();
    page->gridView()->setCurrentIndex(page->materialModel()->index(0));
    QTest::keyClick(page->gridView(), Qt::Key_Space);
    QVERIFY(storedMaterials(a.key).at(0).isCheck);

    // Everything is already selected: "全选" still writes and turns the label.
    clickPart(1, Part::Check);
    // Row 0 was ticked with Space and row 1 by the click just before, so no mark is left to
    // change. The label has to turn all the same.
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("取消全选"));
    for (const auto& m : storedMaterials(a.key)) QVERIFY(m.isCheck);
    QVERIFY(!storedMaterials(b.key).first().isCheck);  // another group is untouched

    // Switch away and back: marks stored, label back to "全选".
    clickGroup(0);
    clickGroup(1);
    QCOMPARE(page->state()->ctObject1().key, a.key);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
    // The marks belong to the rows and survive the switch, whereas select-all belongs to the page
    // and starts again at each choice. Fully ticked rows under the label "全选" are therefore a
    // normal state.
    for (const auto& m : page->state()->materials().toList()) QVERIFY(m.isCheck);
    // Clear the marks outside, then "全选" writes 1 to all of them again.
    updateMaterialObject(*global::db, {{&MaterialObject::isCheck, false}});
    // The update before it has no condition and unticks the rows of all groups, while the page
    // still holds its ticked copies. The click must write according to the select-all flag and not
    // skip rows that merely look ticked.
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    for (const auto& m : storedMaterials(a.key)) QVERIFY(m.isCheck);
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
    for (const auto& m : storedMaterials(a.key)) QVERIFY(!m.isCheck);

    // An empty group: select-all only turns the label.
    clickGroup(0);
    clickGroup(0);
    // Date 5000 puts the empty group at row 0. The page has to be made anew, since the open one
    // has already read its groups.
    const TaskObject empty = addGroup(QStringLiteral("空"), 5000);
    openPage();
    clickGroup(0);
    QCOMPARE(page->state()->ctObject1().key, empty.key);
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("取消全选"));
    QVERIFY(page->state()->materials().isEmpty());
}

// Five rows, one for each case: never downloaded, file present, file gone, a folder where the file
// should be, and not ticked. By date the grid shows them in reverse order of creation, so row 1 at
// the end is the folder case (date 40). The sizes differ so that a mixed-up download is noticed.
void TestTasks::batchDownload() {
    const QString elsewhere = scratch->filePath(QStringLiteral("batch"));
    const TaskObject g = addGroup(QStringLiteral("批量"), 1000, true);
    const MaterialObject fresh = addMaterial(g, QStringLiteral("新"), 10, files->url("/file/3000"));
    const MaterialObject done =
        addMaterial(g, QStringLiteral("已下"), 20, files->url("/file/4000"));
    const MaterialObject lost =
        addMaterial(g, QStringLiteral("被删"), 30, files->url("/file/5000"));
    const MaterialObject folder =
        addMaterial(g, QStringLiteral("文件夹"), 40, files->url("/file/6000"));
    const MaterialObject skipped =
        addMaterial(g, QStringLiteral("未选"), 50, files->url("/file/7000"));
    setMaterialPaths(done, writeFile(elsewhere + "/done.mp4"), QString());
    setMaterialPaths(lost, elsewhere + "/lost.mp4", QString());
    // The path exists but is a folder, so a check for mere existence would wrongly count this
    // material as downloaded.
    QDir().mkpath(elsewhere + "/dir.mp4");
    setMaterialPaths(folder, elsewhere + "/dir.mp4", QString());
    openPage();
    global::defaultDir = elsewhere;

    QTest::mouseClick(page->downloadAllButton(), Qt::LeftButton);
    QCOMPARE(overlay()->text(), QStringLiteral("没有选中,请选中要下载的"));

    // The mark goes straight into the database and the page is not told, so the button has to look
    // up the ticked rows itself. The only ticked one has its file, which leaves nothing to fetch.
    updateMaterialObject(*global::db, {{&MaterialObject::isCheck, true}},
                         QStringLiteral("key == ?"), {done.key});
    // Clears the old toast, so that the next comparison cannot succeed on a text from before.
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
    QTest::mouseClick(page->downloadAllButton(), Qt::LeftButton);
    QCOMPARE(overlay()->text(), QStringLiteral("全部下载过了,无需继续下载"));

    for (const auto& m : {fresh, lost, folder})
        updateMaterialObject(*global::db, {{&MaterialObject::isCheck, true}},
                             QStringLiteral("key == ?"), {m.key});
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
    // Counted from here on, exactly three requests may follow: fresh, lost and folder. The fourth
    // ticked row has its file, and the fifth is not ticked.
    const int before = files->requests();
    QTest::mouseClick(page->downloadAllButton(), Qt::LeftButton);
    // The save folder the user chose is used (no question, not the documents folder),
    // and the end says how it went.
    QTRY_COMPARE_WITH_TIMEOUT(files->requests() - before, 3, 15000);
    // A request seen by the server is not yet a finished download, so this waits until the folder
    // case has its new path in the database.
    QTRY_VERIFY_WITH_TIMEOUT(!storedMaterial(folder.key)->path.endsWith("dir.mp4"), 15000);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("已下载 3 个,失败 0 个"));
    QCOMPARE(global::defaultDir, std::optional<QString>(elsewhere));
    // Each size repeats the number in the material's address, so /file/3000 must have left 3000
    // bytes of the server's pattern on disk.
    for (const auto& [m, size] : {std::pair{fresh, 3000}, {lost, 5000}, {folder, 6000}}) {
        const QString path = storedMaterial(m.key)->path;
        QVERIFY2(path.startsWith(elsewhere + "/"), qPrintable(path));
        QVERIFY(FileServer::holdsPattern(path, size));
    }
    QCOMPARE(storedMaterial(done.key)->path, elsewhere + "/done.mp4");
    QVERIFY(storedMaterial(skipped.key)->path.isEmpty());
    QVERIFY(QFileInfo(elsewhere + "/dir.mp4").isDir());
    // The grid shows the new paths.
    QTRY_COMPARE(page->state()->materials().at(1).path, storedMaterial(folder.key)->path);
}

void TestTasks::reverseTwiceAndExtractAfterwards() {
    const TaskObject g = addGroup(QStringLiteral("顺序"), 1000, true, true);
    addMaterial(g, QStringLiteral("一"), 100);
    addMaterial(g, QStringLiteral("二"), 200);
    addMaterial(g, QStringLiteral("三"), 300);
    openPage();
    const QStringList newestFirst{QStringLiteral("三"), QStringLiteral("二"), QStringLiteral("一")};
    QCOMPARE(shownMaterials(), newestFirst);
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(shownMaterials(),
             (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
    // Reversing turns the sign of createDate: 100, 200, 300 become -100, -200, -300. Sorted with
    // the largest first, -100 now leads, so the query itself never changes.
    QCOMPARE(storedMaterials(g.key).first().createDate, -100);
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(shownMaterials(), newestFirst);
    // A second reverse restores the original dates, not just the original order.
    QCOMPARE(storedMaterials(g.key).first().createDate, 300);

    // After a reverse, a new material comes first; a further reverse moves it last.
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    // With the others at -100 to -300, a new date of 50 is the largest and comes first. The next
    // reverse gives 300, 200, 100 and -50, which puts it last.
    addMaterial(g, QStringLiteral("新"), 50);
    page->upDatas(storedGroups().first());
    QCOMPARE(shownMaterials().first(), QStringLiteral("新"));
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(shownMaterials(), (QStringList{QStringLiteral("三"), QStringLiteral("二"),
                                            QStringLiteral("一"), QStringLiteral("新")}));
    // The order survives a new page.
    openPage();
    QCOMPARE(shownMaterials().last(), QStringLiteral("新"));
}

// The title and the video address contain a tag and ampersands. Each has to reach the clipboard
// letter for letter, without escaping or stripping.
void TestTasks::copyOpenAndPreviewActions() {
    const TaskObject g = addGroup(QStringLiteral("动作"), 1000, true);
    const MaterialObject m = addMaterial(g, QStringLiteral("标题 <b>粗</b> & 符号"), 10,
                                         QStringLiteral("https://v.example.com/a.mp4?x=1&y=2"),
                                         files->url("/status/404"));
    // No files are created at these paths. The test judges by the log line that opening a file
    // writes, so the paths only need to be recognisable.
    setMaterialPaths(m, QStringLiteral("/tmp/somewhere/a.mp4"),
                     QStringLiteral("/tmp/elsewhere/a.jpeg"));
    openPage();
    struct Copy {
        const char* entry;
        QString expected;
    };
    for (const Copy& c :
         {Copy{"复制封面地址", files->url("/status/404")},
          Copy{"复制视频地址", QStringLiteral("https://v.example.com/a.mp4?x=1&y=2")},
          Copy{"复制标题", QStringLiteral("标题 <b>粗</b> & 符号")}}) {
        // Emptied each round, so an entry that copies nothing cannot pass on the text of the round
        // before.
        QGuiApplication::clipboard()->clear();
        act(0, QString::fromUtf8(c.entry));
        QCOMPARE(QGuiApplication::clipboard()->text(), c.expected);
        QCOMPARE(overlay()->text(), QStringLiteral("已复制"));
    }
    LogCapture log;
    act(0, QStringLiteral("在文件夹打开视频"));
    QVERIFY(log.contains(QStringLiteral("打开文件:/tmp/somewhere/a.mp4")));
    act(0, QStringLiteral("在文件夹打开封面"));
    QVERIFY(log.contains(QStringLiteral("打开文件:/tmp/elsewhere/a.jpeg")));
    // Never downloaded: nothing is opened, and the user is told.
    setMaterialPaths(m, QString(), QString());
    // Makes the page read the cleared paths, since act() hands over the material held by the
    // model.
    page->upDatas_listview();
    for (const char* entry : {"在文件夹打开视频", "在文件夹打开封面"}) {
        // Both entries end with the same toast. Without clearing the log and the overlay, the
        // second round could succeed on what the first one left behind.
        log.clear();
        loading::dismiss();
        QVERIFY(guitest::waitOverlayGone());
        act(0, QString::fromUtf8(entry));
        QVERIFY(!log.contains(QStringLiteral("打开文件:")));
        QCOMPARE(overlay()->text(), QStringLiteral("尚未下载"));
    }

    act(0, QStringLiteral("预览封面"));
    QCOMPARE(guitest::activeDialog()->objectName(), QStringLiteral("imagePreviewDialog"));
    guitest::closeDialogs();
    // The eye icon previews the cover as well.
    clickPart(0, Part::Eye);
    QVERIFY(guitest::activeDialog());
    QCOMPARE(guitest::activeDialog()->objectName(), QStringLiteral("imagePreviewDialog"));
    guitest::closeDialogs();
    // Unknown entries do nothing.
    act(0, QStringLiteral("不存在的动作"));
    QVERIFY(!guitest::activeDialog());
}

void TestTasks::previewVideoOnWindows7OpensTheBrowser_data() {
    // Passed as int, which Qt's test tables can store without further registration, and turned
    // back into global::Platform in the test.
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("browser");
    // The one row that expects the browser; a newer Windows and Linux both get the preview dialog.
    QTest::newRow("windows 7") << int(global::Platform::Windows)
                               << "Windows 7 Version 6.1 (Build 7601)" << true;
    QTest::newRow("windows 10") << int(global::Platform::Windows) << "Windows 10 Version 2009"
                                << false;
    QTest::newRow("linux") << int(global::Platform::Linux) << "Debian GNU/Linux 12 (bookworm)"
                           << false;
}

void TestTasks::previewVideoOnWindows7OpensTheBrowser() {
    QFETCH(int, platform);
    QFETCH(QString, version);
    QFETCH(bool, browser);
    const TaskObject g = addGroup(QStringLiteral("预览"), 1000, true);
    addMaterial(g, QStringLiteral("视频"), 10, QStringLiteral("http://127.0.0.1:9/none.mp4"));
    openPage();
    // Captures by value because the function stays installed after this test returns, until init()
    // replaces it. References to the local variables would dangle by then.
    global::environment().system = [=] {
        return global::SystemInfo{global::Platform(platform), version};
    };
    QList<QUrl> opened;
    // This replacement captures opened by reference and must not outlive the test. The previous
    // launcher is therefore put back directly after the action, before any check can return early.
    const auto previous = std::exchange(global::environment().launch, [&](const QUrl& url) {
        opened << url;
        return true;
    });
    act(0, QStringLiteral("预览视频"));
    global::environment().launch = previous;
    if (browser) {
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/none.mp4"))});
        QVERIFY(!guitest::activeDialog());
    } else {
        QVERIFY(opened.isEmpty());
        QVERIFY(guitest::activeDialog());
        QCOMPARE(guitest::activeDialog()->objectName(), QStringLiteral("videoPreviewDialog"));
        guitest::closeDialogs();
    }
}

// Deleting takes the row out at once but leaves its files on disk until the undo window has
// passed. The test goes through undo in time, expiry of the window, a file that is already gone,
// and undo after the group itself has disappeared.
void TestTasks::deleteOneMaterial() {
    const QString dir = scratch->filePath(QStringLiteral("one"));
    const TaskObject g = addGroup(QStringLiteral("删一个"), 1000, true);
    const MaterialObject a = addMaterial(g, QStringLiteral("留下"), 10);
    const MaterialObject b = addMaterial(g, QStringLiteral("删掉"), 20);
    setMaterialPaths(a, writeFile(dir + "/a.mp4"), writeFile(dir + "/a.jpeg"));
    // Row 0, since its date is the later one. The folder given as its cover also holds the files
    // of the other material, so removing it would be noticed there.
    setMaterialPaths(b, writeFile(dir + "/b.mp4"), dir);  // a folder as cover path stays
    updateMaterialObject(*global::db, {{&MaterialObject::isCheck, true}},
                         QStringLiteral("key == ?"), {b.key});
    openPage();
    // The undo window is a static setting shared by all pages, so the normal length is restored on
    // every way out of the test.
    const auto restoreWindow =
        qScopeGuard([] { TaskActivityState::setUndoWindowMs(TaskActivityState::kUndoMs); });
    // Looks the button up at each call, because each deletion brings its own toast. Returns null
    // when no toast box is there or it has no action.
    const auto undoButton = [this]() -> QPushButton* {
        return overlay()->box()
                   ? overlay()->box()->findChild<QPushButton*>(QStringLiteral("toastAction"))
                   : nullptr;
    };

    // "撤销" brings the row back as it was, files and all.
    TaskActivityState::setUndoWindowMs(60000);
    LogCapture log;
    QSignalSpy deleted(&DataEvents::instance(), &DataEvents::materialsDeleted);
    act(0, QStringLiteral("删除"));
    QVERIFY(!guitest::activeDialog());  // no confirmation
    QVERIFY(log.contains(QStringLiteral("删除数据")));
    QCOMPARE(names(storedMaterials(g.key)), QStringList{QStringLiteral("留下")});
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("留下")});
    // The deletion is announced when the row goes, not when the window ends, so listeners hear of
    // it while undo is still possible.
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().toStringList(), QStringList{b.key});
    QVERIFY(QFile::exists(dir + "/b.mp4"));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("已删除"));
    QPushButton* undo = undoButton();
    QVERIFY(undo);
    QCOMPARE(undo->text(), QStringLiteral("撤销"));
    // The button takes the click where it is drawn; the rest of the window stays usable.
    const QPoint centre = undo->mapTo(app, undo->rect().center());
    // childAt() returns the topmost child at a point in window coordinates. Getting the button
    // itself means nothing lies over it, and the same test on the reverse button shows that the
    // toast does not cover the page.
    QCOMPARE(app->childAt(centre), undo);
    const QPoint button = page->reverseButton()->mapTo(app, page->reverseButton()->rect().center());
    QCOMPARE(app->childAt(button), page->reverseButton());
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(names(storedMaterials(g.key)),
             (QStringList{QStringLiteral("删掉"), QStringLiteral("留下")}));
    QCOMPARE(shownMaterials(), (QStringList{QStringLiteral("删掉"), QStringLiteral("留下")}));
    // The row must return complete, with its key, path and tick, and not as a new material of the
    // same name.
    const MaterialObject back = *storedMaterial(b.key);
    QCOMPARE(back.path, dir + "/b.mp4");
    QVERIFY(back.isCheck);
    QVERIFY(QFile::exists(dir + "/b.mp4"));
    QVERIFY(guitest::waitOverlayGone());

    // Without "撤销" the files go once the window has passed; a folder stays.
    TaskActivityState::setUndoWindowMs(100);
    // With a window of 100 ms the file must still exist right after the deletion and vanish a
    // little later, which is why one check is immediate and the other polls.
    act(0, QStringLiteral("删除"));
    QCOMPARE(shownMaterials(), QStringList{QStringLiteral("留下")});
    QVERIFY(QFile::exists(dir + "/b.mp4"));
    QTRY_VERIFY(!QFile::exists(dir + "/b.mp4"));
    QVERIFY(QFileInfo(dir).isDir());
    QVERIFY(QFile::exists(dir + "/a.mp4") && QFile::exists(dir + "/a.jpeg"));
    QVERIFY(!storedMaterial(b.key));
    // Files already gone do not stop the row's deletion.
    QFile::remove(dir + "/a.mp4");
    // The last row has a cover but no longer a video. The absent file must stop neither the row's
    // deletion nor the later removal of the cover.
    act(0, QStringLiteral("删除"));
    QVERIFY(storedMaterials(g.key).isEmpty());
    QVERIFY(page->state()->materials().isEmpty());
    QTRY_VERIFY(!QFile::exists(dir + "/a.jpeg"));

    // "撤销" after the group itself was deleted brings nothing back.
    TaskActivityState::setUndoWindowMs(60000);
    const TaskObject keep = addGroup(QStringLiteral("另一组"), 500);
    const MaterialObject c = addMaterial(g, QStringLiteral("最后"), 30);
    setMaterialPaths(c, writeFile(dir + "/c.mp4"), QString());
    page->upDatas_listview();
    // Waits until the toast of the earlier deletion is gone, so undoButton() finds the button of
    // the next one.
    QVERIFY(guitest::waitOverlayGone());
    act(0, QStringLiteral("删除"));
    undo = undoButton();
    QVERIFY(undo);
    // Removes the group behind the page's back. Undo has to notice that the group no longer
    // exists, or it would restore a material that belongs to nothing.
    QVERIFY(global::db->remove(QStringLiteral("TaskObject"), QStringLiteral("key == ?"), {g.key})
                .isEmpty());
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(!storedMaterial(c.key));
    // The undo window is 60 seconds here, so the file's absence right after the click shows that a
    // refused undo removes the files without waiting.
    QVERIFY(!QFile::exists(dir + "/c.mp4"));
    Q_UNUSED(keep);
}

void TestTasks::downloadActionsDownloadOnceThenOpen() {
    const QString saveDir = scratch->filePath(QStringLiteral("save"));
    QDir().mkpath(saveDir);
    global::defaultDir = saveDir;
    // Makes a real PNG in memory to serve as the cover. Its bytes are compared with the saved file
    // later, so the download must store what it received without encoding it again.
    QImage cover(40, 30, QImage::Format_RGB32);
    cover.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    files->setBlob("c1.png", png);
    const TaskObject g = addGroup(QStringLiteral("下载"), 1000, true);
    const MaterialObject m = addMaterial(g, QStringLiteral("片"), 10, files->url("/file/2048"),
                                         files->url("/blob/c1.png"));
    openPage();

    LogCapture log;
    // The folder icon downloads the video, then opens its folder.
    int before = files->requests();
    clickPart(0, Part::Folder);
    QTRY_VERIFY_WITH_TIMEOUT(!storedMaterial(m.key)->path.isEmpty(), 15000);
    const QString video = storedMaterial(m.key)->path;
    QVERIFY(video.startsWith(saveDir));
    // Checked as soon as the path appears in the database, so a path may be stored only once its
    // file is complete.
    QVERIFY(FileServer::holdsPattern(video, 2048));
    QTRY_VERIFY(log.contains(QStringLiteral("打开文件:") + video));
    QCOMPARE(page->state()->materials().first().path, video);
    // The number of requests up to here is the baseline: pressing the folder icon again must add
    // none, because the file is there.
    const int afterVideo = files->requests();
    QVERIFY(afterVideo > before);
    // Pressed again, it only opens the folder.
    log.clear();
    clickPart(0, Part::Folder);
    QVERIFY(log.contains(QStringLiteral("打开文件:") + video));
    QCOMPARE(files->requests(), afterVideo);

    act(0, QStringLiteral("下载封面"));
    QTRY_VERIFY_WITH_TIMEOUT(!storedMaterial(m.key)->imagePath.isEmpty(), 15000);
    const QString coverPath = storedMaterial(m.key)->imagePath;
    QFile f(coverPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), png);
    QTRY_VERIFY(log.contains(QStringLiteral("打开文件:") + coverPath));
    // Video and cover are both on disk by now, so neither entry may send anything.
    before = files->requests();
    act(0, QStringLiteral("下载封面"));
    act(0, QStringLiteral("下载视频"));
    QCOMPARE(files->requests(), before);

    // A failed download is shown and leaves the paths alone.
    const MaterialObject broken =
        addMaterial(g, QStringLiteral("坏"), 20, files->url("/status/500"));
    page->upDatas_listview();
    // Makes sure that the next action hits the broken material: its date of 20 puts it ahead of
    // the one dated 10.
    QCOMPARE(page->state()->materials().first().key, broken.key);
    act(0, QStringLiteral("下载视频"));
    QTRY_VERIFY_WITH_TIMEOUT(
        overlay()->kind() == Overlay::Kind::Toast && !overlay()->text().isEmpty(), 15000);
    QVERIFY(storedMaterial(broken.key)->path.isEmpty());
}

void TestTasks::extractAgain_data() {
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    // An empty toast stands for success in this table; other rows give the beginning of the
    // expected error text.
    QTest::newRow("ok") << 200
                        << QByteArray::fromStdString(ParseServiceDouble::okBody(
                               "别的标题", "https://p.example.com/new.jpeg",
                               "https://v.example.com/new.mp4"))
                        << QString();
    // The HTTP request itself succeeds here and the failure is in the body: status 104, which has
    // to show up in the toast.
    QTest::newRow("parse error") << 200
                                 << QByteArray(R"({"status":104,"msg":"解析失败","data":{}})")
                                 << QStringLiteral("解析错误码:104");
    QTest::newRow("network error") << 500 << QByteArray("{}") << QStringLiteral("网络请求错误:");
}

// Extracting again may replace the two remote addresses and nothing else. Title, local paths and
// group have to survive, and after a failure the old addresses stay as well.
void TestTasks::extractAgain() {
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    const TaskObject g = addGroup(QStringLiteral("重提"), 1000, true);
    const MaterialObject m = addMaterial(g, QStringLiteral("原标题"), 10,
                                         QStringLiteral("https://v.example.com/old.mp4"),
                                         QStringLiteral("https://p.example.com/old.jpeg"));
    setMaterialPaths(m, QStringLiteral("/tmp/x/old.mp4"), QStringLiteral("/tmp/x/old.jpeg"));
    openPage();
    // Forgets earlier requests so that the count below is for this action alone, and sets the
    // answer before the request is sent.
    service->clearReceived();
    service->reply(httpStatus, body.toStdString());
    act(0, QStringLiteral("失效,重新提取"));
    // Checked without waiting: the mask has to be up by the time the action returns, while the
    // answer is still to come.
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("请求中..."));
    QVERIFY(guitest::waitMaskGone(10000));
    QCOMPARE(service->received().size(), size_t(1));
    // The request must carry the material's homeUrl, not its old video address.
    QVERIFY(QString::fromStdString(service->received().front().target).contains(m.homeUrl));
    const MaterialObject after = *storedMaterial(m.key);
    // The successful reply carries a different title, so an unchanged name shows that it is
    // ignored.
    QCOMPARE(after.name, m.name);
    QCOMPARE(after.path, QStringLiteral("/tmp/x/old.mp4"));
    QCOMPARE(after.imagePath, QStringLiteral("/tmp/x/old.jpeg"));
    QCOMPARE(after.taskKey, g.key);
    if (toast.isEmpty()) {
        QCOMPARE(after.imageUrl, QStringLiteral("https://p.example.com/new.jpeg"));
        QCOMPARE(after.url, QStringLiteral("https://v.example.com/new.mp4"));
        QCOMPARE(page->state()->materials().first().url, after.url);
    } else {
        QTRY_VERIFY2(overlay()->text().startsWith(toast), qPrintable(overlay()->text()));
        QCOMPARE(after.imageUrl, m.imageUrl);
        QCOMPARE(after.url, m.url);
    }
}

void TestTasks::detailsDialog() {
    const TaskObject g = addGroup(QStringLiteral("详情组"), 1000, true);
    addMaterial(g, QStringLiteral("看详情"), 10, QStringLiteral("https://v.example.com/d.mp4"),
                QStringLiteral("https://p.example.com/d.jpeg"));
    openPage();
    act(0, QStringLiteral("详情"));
    auto* dialog = qobject_cast<QDialog*>(guitest::activeDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("detailsDialog"));
    // Four fifths of the window's width and seven tenths of its height: 960 by 560 for a window of
    // 1200 by 800.
    QCOMPARE(dialog->width(), qRound(app->width() * 0.8));
    QCOMPARE(dialog->height(), qRound(app->height() * 0.7));
    QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("VideoRreslutView")));
    guitest::screenshot(app, QStringLiteral("tasks-details"));
    // A click outside leaves it open.
    QTest::mouseClick(app, Qt::LeftButton, {}, QPoint(5, app->height() - 5));
    QCOMPARE(guitest::activeDialog(), dialog);
    // A QPointer becomes null when its object is destroyed, so waiting for that proves the dialog
    // is deleted on closing and not just hidden.
    QPointer<QDialog> guard(dialog);
    dialog->reject();
    QTRY_VERIFY(!guard);
}

void TestTasks::cardMenuAndTitle() {
    const TaskObject g = addGroup(QStringLiteral("菜单"), 1000, true);
    const QString title =
        QStringLiteral("一个很长很长的标题 <b>不是粗体</b> 还有更多的字,长到一行放不下,必须省略");
    addMaterial(g, title, 10);
    openPage();
    clickPart(0, Part::Details);
    QMenu* menu = page->cardMenu();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QStringList entries;
    const QList<QAction*> actions = menu->actions();
    // Entries sit at the even positions and dividers at the odd ones, so entry n is action 2n. The
    // text is read from the action's data, which must match menuEntries() in content and order.
    for (int i = 0; i < actions.size(); ++i) {
        if (i % 2 == 0)
            entries << actions.at(i)->data().toString();
        else
            QVERIFY(actions.at(i)->isSeparator());  // each entry is followed by a divider
    }
    QCOMPARE(entries, TaskActivityState::menuEntries());
    QCOMPARE(entries.size(), 12);
    guitest::screenshot(menu, QStringLiteral("tasks-card-menu"));
    QGuiApplication::clipboard()->clear();
    actions.at(2 * 8)->trigger();  // "复制标题"
    QCOMPARE(QGuiApplication::clipboard()->text(), title);
    menu->close();

    // The title opens the whole title in the pointed pop-up, as plain text.
    clickPart(0, Part::Title);
    QWidget* bubble = popTooltip::current();
    QVERIFY(bubble);
    auto* text = bubble->findChild<QLabel*>(QStringLiteral("titlePopupText"));
    QVERIFY(text);
    QCOMPARE(text->text(), title);
    // Plain text is required so that the tag in the title is shown as typed and not taken for bold
    // type.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    bubble->close();

    // Hovering the title shows it as a tooltip after a short wait.
    QSignalSpy tooltip(page->gridView(), &MaterialGridView::titleTooltipShown);
    const QRect t = BasicGridCell::partRect(Part::Title, page->gridView()->cardRect(0));
    QTest::mouseMove(page->gridView()->viewport(), t.center());
    // Nothing may appear at the moment the pointer arrives; the signal has to come later, and
    // exactly once.
    QVERIFY(tooltip.isEmpty());
    QTRY_COMPARE(tooltip.size(), 1);
    // A tooltip can be read as rich text, so the title has to be in it escaped, with <b> written
    // as &lt;b&gt;.
    QVERIFY(QToolTip::text().contains(title.toHtmlEscaped()));
    QTest::mouseMove(page->gridView()->viewport(), QPoint(2, 2));
    // Return on a card opens its menu too.
    page->gridView()->setFocus();
    page->gridView()->setCurrentIndex(page->materialModel()->index(0));
    QTest::keyClick(page->gridView(), Qt::Key_Return);
    QVERIFY(page->cardMenu());
    page->cardMenu()->close();
}

// Shown wins over hovered: a shown row keeps its darker grey with or without the pointer, a
// hovered one is light grey, and a row at rest is white and partly transparent.
void TestTasks::groupRowShades() {
    struct Row {
        bool shown, hovered;
        QRgb colour;
    };
    for (const Row& r : {Row{true, false, 0xFFD6D6D6}, Row{true, true, 0xFFD6D6D6},
                         Row{false, true, 0xFFEEEEEE}}) {
        TaskObject g(FromRow{});
        g.isHistory = r.shown;
        QCOMPARE(BasicListCell::getCellColor(g, r.hovered).rgba(), r.colour);
    }
    TaskObject plain(FromRow{});
    const QColor rest = BasicListCell::getCellColor(plain, false);
    // The mask drops the alpha bits so that only the colour is compared; the opacity is checked
    // separately, where 0.7 of 255 is 178.5 and rounds to 179.
    QCOMPARE(rest.rgb() & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(rest.alpha(), qRound(0.7 * 255));

    addGroup(QStringLiteral("甲"), 2000, true);
    addGroup(QStringLiteral("乙"), 1000);
    openPage();
    QListView* view = page->groupView();
    const QRect shownRow = view->visualRect(page->groupModel()->index(0));
    const QRect otherRow = view->visualRect(page->groupModel()->index(1));
    // Grabs the view anew at each call, so it sees the current hover state. The sample point must
    // fall on plain background: a row 250 wide is read 170 pixels from its left edge and 6 below
    // its top. Changes to the row's layout may require moving it.
    auto pixel = [&](const QRect& r) {
        return view->viewport()->grab().toImage().pixel(r.left() + 4 * r.width() / 5 - 30,
                                                        r.top() + 6);
    };
    QTest::mouseMove(view->viewport(), otherRow.center());
    QCOMPARE(page->groupModel()->hoverRow(), 1);
    QCOMPARE(pixel(otherRow) & 0xFFFFFF, 0xEEEEEEu);
    QCOMPARE(pixel(shownRow) & 0xFFFFFF, 0xD6D6D6u);
    QTest::mouseMove(view->viewport(), shownRow.center());
    QCOMPARE(pixel(shownRow) & 0xFFFFFF, 0xD6D6D6u);
    QVERIFY((pixel(otherRow) & 0xFFFFFF) != 0xEEEEEEu);
    // Sent by hand to tell the view that the pointer has left. sendEvent() delivers at once and
    // does not take ownership, so an event on the stack is fine.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(page->groupModel()->hoverRow(), -1);
}

void TestTasks::gridColumnsFollowTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("smallest window") << 860;
    QTest::newRow("default window") << 1100;
    QTest::newRow("wide window") << 1700;
}

void TestTasks::gridColumnsFollowTheWidth() {
    QFETCH(int, width);
    const TaskObject g = addGroup(QStringLiteral("列"), 1000, true);
    // Twelve cards are enough to fill the first row at the widest setting and still leave a card
    // for the second, which the row spacing check needs.
    for (int i = 0; i < 12; ++i) addMaterial(g, QStringLiteral("素材%1").arg(i), i);
    openPage();
    app->resize(width, 700);
    QCoreApplication::processEvents();
    MaterialGridView* grid = page->gridView();
    const int viewport = grid->viewport()->width();
    // The layout may settle only after the resize has been handled, so the first card is waited
    // for before anything is measured.
    QTRY_VERIFY(grid->cardRect(0).isValid());
    // As many columns as fit with cards at most 240 wide, 5 apart; rows 4 apart.
    int firstRow = 0;
    while (firstRow < 12 && grid->cardRect(firstRow).top() == grid->cardRect(0).top()) ++firstRow;
    // Division rounded up. With cards of at most 240 and gaps of 5, a viewport of 1000 gives (1000
    // + 245 - 1) / 245 = 5 columns.
    const int expected =
        (viewport + BasicGridCell::kMaxCellWidth + BasicGridCell::kColumnSpacing - 1) /
        (BasicGridCell::kMaxCellWidth + BasicGridCell::kColumnSpacing);
    QCOMPARE(firstRow, expected);
    for (int i = 0; i < firstRow; ++i) {
        const QRect card = grid->cardRect(i);
        QVERIFY2(card.width() <= BasicGridCell::kMaxCellWidth,
                 qPrintable(QString::number(card.width())));
        QCOMPARE(card.height(), BasicGridCell::kCellHeight);
        QVERIFY(card.right() < viewport);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a card from 0
        // to 199 and the next starting at 205 are 205 - 199 - 1 = 5 apart.
        if (i > 0)
            QCOMPARE(card.left() - grid->cardRect(i - 1).right() - 1,
                     BasicGridCell::kColumnSpacing);
    }
    QCOMPARE(grid->cardRect(firstRow).top() - grid->cardRect(0).bottom() - 1,
             BasicGridCell::kRowSpacing);
    guitest::screenshot(app, QStringLiteral("tasks-width-%1").arg(width));
    // Back to the size the fixture started with, as the window is shared with the tests that
    // follow.
    app->resize(1200, 800);
    QCoreApplication::processEvents();
}

void TestTasks::keyboardKeepsTheCurrentCardAcrossRereads() {
    const TaskObject g = addGroup(QStringLiteral("键盘"), 1000, true);
    // Falling dates put material i at row i, and 24 cards are enough to make the grid scroll.
    for (int i = 0; i < 24; ++i) addMaterial(g, QStringLiteral("素材%1").arg(i), 100 - i);
    openPage();
    MaterialGridView* grid = page->gridView();
    QScrollBar* bar = grid->verticalScrollBar();
    QVERIFY(grid->columnCount() >= 2);
    grid->setFocus();
    // The second card of the second row, so there are neighbours on all sides to move to.
    grid->setCurrentIndex(page->materialModel()->index(grid->columnCount() + 1));
    QVERIFY(bar->maximum() > 150);
    // Set after the current index, because choosing a card may scroll the grid by itself. The
    // value then serves as the place that re-reads have to keep.
    bar->setValue(150);
    // Cards are tracked by key, since row numbers stop meaning the same card once the list is
    // reordered.
    const QString firstKey = page->materialModel()->material(grid->currentIndex().row()).key;

    // Space ticks the card; the re-read keeps the card and the place.
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(storedMaterial(firstKey)->isCheck);
    QVERIFY(grid->currentIndex().isValid());
    QCOMPARE(page->materialModel()->material(grid->currentIndex().row()).key, firstKey);
    QCOMPARE(bar->value(), 150);
    // Right and Space tick the next card, Return opens the menu of that card.
    QTest::keyClick(grid, Qt::Key_Right);
    const int next = grid->currentIndex().row();
    const QString nextKey = page->materialModel()->material(next).key;
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(storedMaterial(nextKey)->isCheck);
    QVERIFY(storedMaterial(firstKey)->isCheck);
    QCOMPARE(page->materialModel()->material(grid->currentIndex().row()).key, nextKey);
    QTest::keyClick(grid, Qt::Key_Return);
    QMenu* menu = page->cardMenu();
    QVERIFY(menu);
    QGuiApplication::clipboard()->clear();
    menu->actions().at(2 * 8)->trigger();  // "复制标题"
    QCOMPARE(QGuiApplication::clipboard()->text(), storedMaterial(nextKey)->name);
    menu->close();

    // A re-read that moves the card (reverse) keeps it current where it went.
    const int value = bar->value();
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(page->materialModel()->rowCount(), 24);
    QVERIFY(grid->currentIndex().isValid());
    // Reversing 24 rows takes a card from row r to row 23 - r. The current index has to follow the
    // card there, while the scroll bar stays where it was.
    QCOMPARE(page->materialModel()->material(grid->currentIndex().row()).key, nextKey);
    QCOMPARE(bar->value(), value);
}

void TestTasks::longGroupNamesAreElided() {
    QString name;
    while (name.size() < 120) name += QStringLiteral("很长的任务组名字");
    // The piece has 8 characters, so 15 of them give exactly 120; the cut keeps that length if the
    // piece is ever changed.
    name.truncate(120);
    addGroup(name, 2000, true);
    addGroup(QStringLiteral("短"), 1000);
    openPage();
    // The header: the name ends with "…" before the buttons, which stay on the page,
    // and shows whole as a tooltip.
    ElidedLabel* label = page->groupNameLabel();
    // text() keeps the whole name, while shownText() is the shortened form that is drawn.
    QCOMPARE(label->text(), name);
    QVERIFY2(label->shownText().endsWith(QChar(0x2026)), qPrintable(label->shownText()));
    QVERIFY(!label->shownText().contains(u'\n'));
    QVERIFY(label->toolTip().contains(name));
    // Label and buttons are mapped to the page's coordinates before comparing, since their own
    // positions are relative to their parents.
    const QRect labelRect(label->mapTo(page, QPoint()), label->size());
    for (MaterialButtonEx* b : {page->selectAllButton(), page->downloadAllButton(),
                                page->deleteButton(), page->reverseButton()}) {
        const QRect r(b->mapTo(page, QPoint()), b->size());
        QVERIFY2(page->rect().contains(r), qPrintable(b->text()));
        QVERIFY(labelRect.right() < r.left());
    }
    // Measured with the label's own font: the shortened name, ellipsis included, has to fit into
    // the label.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->shownText()) <= label->width());
    // The group row: cut in the row, whole in its tooltip.
    QVERIFY(page->groupModel()->index(0).data(Qt::ToolTipRole).toString().contains(name));
    QVERIFY(page->groupView()->width() <= TaskActivity::kLeftColumnWidth);
    guitest::screenshot(app, QStringLiteral("tasks-long-name"));
}

void TestTasks::largeGroupPaintsOnlyWhatIsVisible() {
    constexpr int kCount = 3000;
    const TaskObject g = addGroup(QStringLiteral("大组"), 1000, true);
    QImage cover(120, 90, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    // Each material gets an address of its own, so the number of requests tells how many different
    // covers were asked for.
    for (int i = 0; i < kCount; ++i) files->setBlob("big" + std::to_string(i) + ".png", png);
    Database& db = *global::db;
    // One transaction for all inserts, which avoids 3000 separate commits. The function passes
    // back the first error text, and an empty one means success.
    QCOMPARE(db.transaction([&]() -> QString {
        for (int i = 0; i < kCount; ++i) {
            MaterialObject m;
            m.taskKey = g.key;
            m.name = QStringLiteral("素材%1").arg(i);
            m.createDate = i;
            m.imageUrl = files->url(QStringLiteral("/blob/big%1.png").arg(i));
            QString e;
            if (!insertMaterialObject(db, m, &e)) return e;
        }
        return {};
    }),
             QString());
    // Drops loads still queued from earlier pages, which would otherwise be counted as requests of
    // this one.
    CoverCache::instance()->cancelAll();
    const int before = files->requests();
    openPage();
    QCOMPARE(page->materialModel()->rowCount(), kCount);
    // No widget per material: the grid holds only its own few children.
    QVERIFY(page->gridView()->viewport()->findChildren<QWidget*>().size() < 10);
    guitest::screenshot(app, QStringLiteral("tasks-large"));
    // An upper limit for the cards in view: whole rows that fit plus two for those cut off at the
    // top and bottom. Five columns and three whole rows would allow 5 * (3 + 2) = 25 covers out of
    // 3000.
    const int visibleCards =
        page->gridView()->columnCount() *
        (page->gridView()->viewport()->height() / BasicGridCell::kCellHeight + 2);
    QTRY_VERIFY(CoverCache::instance()->pending() == 0 && CoverCache::instance()->running() == 0);
    const int fetched = files->requests() - before;
    // The lower limit matters as well: with no request at all, the test would pass without a
    // single cover having been loaded.
    QVERIFY2(fetched > 0 && fetched <= visibleCards, qPrintable(QString::number(fetched)));
    // Scroll through, then back: covers seen once are not fetched again.
    QScrollBar* bar = page->gridView()->verticalScrollBar();
    // Stops at each fifth of the scroll range. repaint() draws immediately, so each stop asks for
    // its covers; a plain update() could merge several stops into one painting.
    for (int step = 0; step < 5; ++step) {
        bar->setValue(bar->maximum() * (step + 1) / 5);
        page->gridView()->viewport()->repaint();
    }
    bar->setValue(0);
    page->gridView()->viewport()->repaint();
    QTRY_VERIFY(CoverCache::instance()->pending() == 0 && CoverCache::instance()->running() == 0);
    // Taken when the view is back at the top and the cache is idle. Reading the same materials
    // again must not add a request.
    const int afterScroll = files->requests();
    page->upDatas_listview();
    page->gridView()->viewport()->repaint();
    QTRY_VERIFY(CoverCache::instance()->pending() == 0 && CoverCache::instance()->running() == 0);
    QCOMPARE(files->requests(), afterScroll);
}

void TestTasks::rapidClicksEndConsistent() {
    for (int i = 0; i < 4; ++i) {
        // Later groups are newer, so "组3" is at row 0 and the shown "组0" at row 3.
        const TaskObject g = addGroup(QStringLiteral("组%1").arg(i), 1000 + i, i == 0);
        for (int j = 0; j < 3; ++j)
            addMaterial(g, QStringLiteral("组%1素材%2").arg(i).arg(j), 10 * i + j);
    }
    openPage();
    // In 40 rounds each group is chosen ten times. The tick on every fifth round moves along the
    // groups: rounds 0, 5, 10 and 15 hit rows 0, 1, 2 and 3, and the next four do so again.
    for (int i = 0; i < 40; ++i) {
        clickGroup(i % 4);
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
        if (i % 5 == 0) clickPart(0, Part::Check);
    }
    clickGroup(2);
    const TaskObject shown = page->state()->ctObject1();
    QCOMPARE(page->groupNameLabel()->text(), shown.name);
    // Compares what the page holds with a new query, in order, so a list left over from an earlier
    // click would be noticed.
    QCOMPARE(names(page->state()->materials().toList()), names(storedMaterials(shown.key)));
    int flagged = 0;
    for (const auto& g : storedGroups()) flagged += g.isHistory ? 1 : 0;
    QCOMPARE(flagged, 1);
    QVERIFY(storedGroups().at(2).isHistory);
}

void TestTasks::closedPageReceivesNothing() {
    const TaskObject g = addGroup(QStringLiteral("关闭"), 1000, true);
    addMaterial(g, QStringLiteral("慢"), 10, files->url("/stall/100000"));
    openPage();
    // A re-extraction and a download in flight while the page goes away.
    service->setHandler([](const httplib::Request&, httplib::Response& res) {
        // Holds the answer back for 300 ms, so that it arrives after the page has been deleted
        // below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content(ParseServiceDouble::okBody("t", "https://p.example.com/n.jpeg",
                                                   "https://v.example.com/n.mp4"),
                        "application/json");
    });
    global::defaultDir = scratch->path();
    // Starts a download that stalls, then an extraction with a delayed answer, so both are still
    // running when the page goes.
    act(0, QStringLiteral("下载视频"));
    act(0, QStringLiteral("失效,重新提取"));
    delete page;
    // Keeps openPage() and cleanupTestCase() from touching the deleted page.
    page = nullptr;
    // The mask was put up for a page that no longer exists and still has to go away, or it would
    // keep blocking the window.
    QVERIFY(guitest::waitMaskGone(10000));
    // Runs the event loop a little longer, so that late deliveries happen now; one that still
    // reached the deleted page would show up in this test.
    QTest::qWait(100);
    QVERIFY(handles::controllerKey_taskActivity.isNull());
    // The stalled download can outlive the page and would keep its dialog open. Cancelling it lets
    // the wait below come to an end.
    if (download::_cancelToken) download::_cancelToken->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!guitest::activeDialog(), 10000);
    // Replaces the slow handler, so that whatever uses the service next gets an immediate answer.
    service->reply(200, ParseServiceDouble::okBody("t", "i", "u"));
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
VIDRAKE_TEST_GUI_MAIN(TestTasks)
#include "tst_tasks.moc"
