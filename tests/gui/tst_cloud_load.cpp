/*
 * Drives the task page's cloud load in a running application and checks what it leaves in the
 * local store, on the page and in the cloud. A test fills the LeanCloudDouble with records, opens
 * the page, presses the sync button and then compares database rows, page state, overlay and the
 * requests received. Records and rows have to be in place before the page opens or the button is
 * pressed, since the expectations are computed from them. Two tests skip page and network and hand
 * JSON records straight to cloudImport. The fixture, the double and the database are shared by the
 * tests, so init() resets them before each one.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/cloudImport.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialSearch.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/StoreRows.h"

namespace {

// Stored as plain text in a record, unlike the titles and addresses, which are base64. init() logs
// in with this name, so a record under another username belongs to a different account.
const QString kUser = QStringLiteral("tom+cloud@example.com");
// Cover addresses stay on this machine: the grid fetches what it shows, and a name
// lookup still running when the test ends would outlive the client.
const QString kCovers = QStringLiteral("http://127.0.0.1:9/covers/");

QJsonObject material(const QString& taskKey, const QString& taskName, const QString& key,
                     const QString& name,
                     const QString& createdAt = QStringLiteral("2026-03-01T08:00:00.250Z")) {
    auto enc = [](const QString& s) { return global::encode_base64(s); };
    return QJsonObject{{"username", kUser},
                       {"name", enc(name)},
                       {"task_name", enc(taskName)},
                       {"task_key", taskKey},
                       {"source_key", key},
                       {"imageurl", enc(kCovers + key + ".jpeg")},
                       {"homeurl", enc(QStringLiteral("https%3A%2F%2Fv.douyin.com%2F") + key)},
                       {"url", enc(QStringLiteral("https://v.example.com/") + key + ".mp4")},
                       {"createdAt", createdAt}};
}

// Unlike a material record, this one names its group in "key" and "name", not "task_key" and
// "task_name". The cover is an encoded empty text. The default time is a month before the one in
// material(), so a group's date shows which record it came from.
QJsonObject groupRecord(const QString& key, const QString& name,
                        const QString& createdAt = QStringLiteral("2026-02-01T00:00:00.000Z")) {
    return QJsonObject{{"username", kUser},
                       {"name", global::encode_base64(name)},
                       {"key", key},
                       {"imageurl", global::encode_base64(QString())},
                       {"createdAt", createdAt}};
}

// Reads the database directly, past the page's state. An empty result stands for a missing row and
// also for a query that failed.
std::optional<TaskObject> group(const QString& key) {
    const auto list = queryTaskObject(*global::db, QStringLiteral("key == ?"), {key});
    return list && !list->isEmpty() ? std::optional(list->first()) : std::nullopt;
}
std::optional<MaterialObject> stored(const QString& key) {
    const auto list = queryMaterialObject(*global::db, QStringLiteral("key == ?"), {key});
    return list && !list->isEmpty() ? std::optional(list->first()) : std::nullopt;
}
int count(const char* table) {
    return storerows::count(*global::db, QString::fromLatin1(table));
}

}  // namespace

// One application serves the whole run, while rows, cloud records and account are set anew for
// each test. The page outlives a test: openPage() hands the previous one to the fixture and keeps
// what it gets back.
class TestCloudLoad : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    // Borrowed from the fixture after a successful start; this class does not delete it.
    MyApp* app = nullptr;
    // Owned here from initTestCase() to cleanupTestCase().
    LeanCloudDouble* cloud = nullptr;
    TaskActivity* page = nullptr;

    Overlay* overlay() const { return Overlay::instance(); }
    void openPage() {
        // The page has to be loaded before a test looks at its groups or presses a button, hence
        // the check right after opening.
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }
    // Presses "同步云数据" and waits for the load to end.
    void sync() {
        QTest::mouseClick(page->syncButton(), Qt::LeftButton);
        // Flag and mask are waited for separately: the end of the load is a matter of state, while
        // the overlay has to be gone from the window before a test clicks on.
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->cloudLoading(), 10000);
        QVERIFY(guitest::waitMaskGone());
    }

private slots:
    void initTestCase() {
        // Installed before the application starts, so that the double is already in place for
        // whatever the application requests from then on.
        cloud = new LeanCloudDouble();
        cloud->install();
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
    }
    void cleanupTestCase() {
        // Teardown runs in the reverse of the setup: the page goes while the application still
        // exists, and the double goes last, after the application that talks to it has stopped.
        delete page;
        fixture.stop();
        delete cloud;
    }
    // Gives the tests a common start: one local group, no materials, an empty cloud with no
    // failures set or requests recorded, and kUser logged in. A test that logs out or makes a path
    // fail therefore needs no cleanup of its own for that.
    void init() {
        QVERIFY(fixture.settle());
        global::db->remove(QStringLiteral("MaterialObject"));
        global::db->remove(QStringLiteral("TaskObject"));
        TaskObject first;
        first.name = QStringLiteral("本地组");
        // Both flags are set so that this is the group the page shows. Later checks use it to see
        // that a load does not switch to another group.
        first.isHistory = first.isCurrent = true;
        first.createDate = 1000;
        QVERIFY(insertTaskObject(*global::db, first));
        // Both cloud classes are emptied record by record. The builders above set no objectId, so
        // the id used here is one the double has given.
        for (const QString& c :
             {QStringLiteral("SynchronousObject"), QStringLiteral("TaskGroupObject")})
            for (const QJsonObject& r : cloud->records(c))
                cloud->removeRecord(c, r.value("objectId").toString());
        cloud->clearFailures();
        cloud->clearReceived();
        fixture.setAccount(kUser);
    }

    // Qt Test runs these slots in the order they are declared here, not in the order of the
    // definitions below, and calls init() before each, for a data-driven test once per row.
    void loadAddsWhatIsMissingOnce();
    void thePageShowsWhatAFreshReadGives_data();
    void thePageShowsWhatAFreshReadGives();
    void newMaterialsAreStoredInRecordOrderAndFound();
    void aGroupDeletedHereComesBack();
    void aFailedStageKeepsTheEarlierOne();
    void loggedOutOpensTheLoginPage();
    void unreadableCreationTimeIsStillLoaded();
    void deletingHereDeletesTheCloudRecords();
    void escEndsALoadThatHangs();
};

// The records cover one case each: a material already held, a new one in a held group, a new one
// in a missing group, another account's, a group record whose group a material has already
// brought, and a group record on its own.
void TestCloudLoad::loadAddsWhatIsMissingOnce() {
    // A group held here already, with one of its materials; the rest is new.
    TaskObject known;
    known.key = QStringLiteral("task-known");
    known.name = QStringLiteral("已有的组");
    known.createDate = 500;
    QVERIFY(insertTaskObject(*global::db, known));
    MaterialObject kept;
    kept.key = QStringLiteral("m-kept");
    kept.taskKey = known.key;
    kept.name = QStringLiteral("本地标题不变");
    QVERIFY(insertMaterialObject(*global::db, kept));
    // Title and group name differ from the local ones on purpose: if the load overwrote rows it
    // finds by key, the checks on both names would fail.
    cloud->addRecord("SynchronousObject",
                     material(known.key, QStringLiteral("云端名不用"), kept.key, "云端标题"));
    // The markup characters have to reach the store unchanged, neither escaped nor stripped.
    cloud->addRecord("SynchronousObject",
                     material(known.key, QStringLiteral("云端名不用"), "m-new", "海边 <b>&</b>"));
    cloud->addRecord("SynchronousObject",
                     material("task-cloud", QStringLiteral("云端的组"), "m-cloud", "山顶"));
    cloud->addRecord("SynchronousObject", QJsonObject{{"username", "someone-else"},
                                                      {"source_key", "m-other"},
                                                      {"task_key", "t-other"}});
    // Materials are loaded first, so by the time this record is read the group exists under the
    // name "云端的组". The different name here shows that the group stage leaves it alone.
    cloud->addRecord("TaskGroupObject", groupRecord("task-cloud", QStringLiteral("不覆盖")));
    cloud->addRecord("TaskGroupObject", groupRecord("task-only-group", QStringLiteral("只有组")));
    openPage();
    LogCapture log;

    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    // Checked without waiting: the mask has to be up by the time the click returns, so that the
    // window is covered from the start of the load.
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("加载中..."));
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()->cloudLoading(), 10000);
    QVERIFY(guitest::waitMaskGone());

    // Only the account's records were asked for, and both classes.
    const auto gets = cloud->received("GET", "/1.1/classes/");
    // The order matters as well as the number: materials come first because they can create
    // groups, and the group records then add what is still missing. With so few records one
    // request per class is enough.
    QCOMPARE(gets.size(), 2);
    QCOMPARE(gets.at(0).path, QStringLiteral("/1.1/classes/SynchronousObject"));
    QCOMPARE(gets.at(1).path, QStringLiteral("/1.1/classes/TaskGroupObject"));
    QVERIFY(log.contains(QStringLiteral("用户名子:") + kUser));

    QCOMPARE(stored(kept.key)->name, QStringLiteral("本地标题不变"));
    QCOMPARE(group(known.key)->name, QStringLiteral("已有的组"));
    const MaterialObject fresh = *stored("m-new");
    QCOMPARE(fresh.taskKey, known.key);
    QCOMPARE(fresh.name, QStringLiteral("海边 <b>&</b>"));
    QCOMPARE(fresh.imageUrl, kCovers + QStringLiteral("m-new.jpeg"));
    QCOMPARE(fresh.url, QStringLiteral("https://v.example.com/m-new.mp4"));
    // Base64 is undone but the percent-encoding inside is kept: the store holds the address with
    // %3A and %2F as they came.
    QCOMPARE(fresh.homeUrl, QStringLiteral("https%3A%2F%2Fv.douyin.com%2Fm-new"));
    QCOMPARE(
        fresh.createDate,
        QDateTime::fromString("2026-03-01T08:00:00.250Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    QVERIFY(fresh.path.isEmpty() && fresh.imagePath.isEmpty());
    // A material whose group is missing brings its group, named and covered from it.
    const TaskObject cloudGroup = *group("task-cloud");
    QCOMPARE(cloudGroup.name, QStringLiteral("云端的组"));
    QCOMPARE(cloudGroup.imageUrl, kCovers + QStringLiteral("m-cloud.jpeg"));
    // A loaded group must not take over as the shown one, so both flags stay off.
    QVERIFY(!cloudGroup.isHistory && !cloudGroup.isCurrent);
    const TaskObject onlyGroup = *group("task-only-group");
    QCOMPARE(onlyGroup.name, QStringLiteral("只有组"));
    QCOMPARE(
        onlyGroup.createDate,
        QDateTime::fromString("2026-02-01T00:00:00.000Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    // The page shows the new groups; the shown group did not change.
    QCOMPARE(page->state()->groups().size(), count("TaskObject"));
    QCOMPARE(page->state()->ctObject1().name, QStringLiteral("本地组"));

    // A second load adds nothing.
    const int groups = count("TaskObject");
    const int materials = count("MaterialObject");
    // The cloud still holds the same records, so this load meets keys that are stored by now.
    sync();
    QCOMPARE(count("TaskObject"), groups);
    QCOMPARE(count("MaterialObject"), materials);
}

void TestCloudLoad::thePageShowsWhatAFreshReadGives_data() {
    QTest::addColumn<QString>("into");  // "shown", "other" or "none"
    QTest::addColumn<bool>("searching");
    QTest::newRow("into the shown group") << "shown" << false;
    QTest::newRow("into another group") << "other" << false;
    QTest::newRow("nothing new") << "none" << false;
    QTest::newRow("into another group, searching") << "other" << true;
}

// Whatever a load stored, and wherever, the page then lists what reading the database
// afresh gives: the groups (and their count in the status bar), and the shown group's
// materials by key and in order (newest first, a tie newest stored first), or the hits.
void TestCloudLoad::thePageShowsWhatAFreshReadGives() {
    QFETCH(QString, into);
    QFETCH(bool, searching);
    const QString shownKey = taskGroups::shownGroup(*global::db)->key;
    // "none" uses the shown group as well. What sets it apart from "shown" is that the keys are
    // already held, not where they would go.
    const QString target = into == QLatin1String("other") ? QStringLiteral("task-x") : shownKey;
    // Local materials whose times lie between and on those of the cloud's.
    const qint64 base =
        QDateTime::fromString("2026-03-01T08:00:00.000Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
    for (int i = 0; i < 6; ++i) {
        MaterialObject m;
        m.key = QStringLiteral("local-%1").arg(i);
        m.taskKey = shownKey;
        m.name = QStringLiteral("本地 %1").arg(i);
        m.createDate = base + 1000 * (i / 2);  // two at each time: 0 s, 1 s, 2 s
        QVERIFY(insertMaterialObject(*global::db, m));
    }
    // Relative to base these are +1 s, +3 s, -1 s and 0 s. So cloud-0 ties with local-2 and
    // local-3, cloud-1 is newer than the local rows, cloud-2 older than them, and cloud-3 ties
    // with local-0 and local-1.
    const QStringList times{
        QStringLiteral("2026-03-01T08:00:01.000Z"), QStringLiteral("2026-03-01T08:00:03.000Z"),
        QStringLiteral("2026-03-01T07:59:59.000Z"), QStringLiteral("2026-03-01T08:00:00.000Z")};
    for (int i = 0; i < int(times.size()); ++i) {
        const QString key = QStringLiteral("cloud-%1").arg(i);
        cloud->addRecord("SynchronousObject", material(target, QStringLiteral("云端的组"), key,
                                                       QStringLiteral("海边 %1").arg(i), times[i]));
        // Storing the same keys beforehand leaves the load nothing to add, while the page still
        // has to agree with the database afterwards.
        if (into == QLatin1String("none")) {
            MaterialObject held;
            held.key = key;
            held.taskKey = shownKey;
            held.name = QStringLiteral("已经有了");
            QVERIFY(insertMaterialObject(*global::db, held));
        }
    }
    openPage();
    if (searching) {
        // The local titles begin with "本地", so the search starts with no hits. Those found after
        // the load can come from nothing but the load.
        page->state()->search(QStringLiteral("海边"));
        QTRY_VERIFY(page->state()->searchSettled());
        QCOMPARE(page->state()->searchTotal(), 0);
    }
    const int groupsBefore = int(page->state()->groups().size());
    sync();
    // The load makes the open search run again, and its hits have to be complete before the page's
    // list is read below.
    if (searching) QTRY_VERIFY(page->state()->searchSettled());

    const auto groups = taskGroups::allGroups(*global::db);
    QVERIFY(groups);
    QStringList listed, read;
    for (const TaskObject& g : page->state()->groups()) listed << g.key;
    for (const TaskObject& g : *groups) read << g.key;
    QCOMPARE(listed, read);
    // The four records share one group key, so "other" adds a single group, task-x, and the
    // remaining cases add none.
    QCOMPARE(int(groups->size()), groupsBefore + (into == QLatin1String("other") ? 1 : 0));
    QCOMPARE(app->home()->statusText(), QStringLiteral("任务组数量:%1").arg(groups->size()));

    listed.clear();
    read.clear();
    const auto& shown = page->state()->materials();
    for (int i = 0; i < int(shown.size()); ++i) listed << shown.at(i).key;
    if (searching) {
        const materialSearch::Result hits =
            materialSearch::search(*global::db, QStringLiteral("海边"));
        QCOMPARE(hits.total, int(times.size()));
        for (const materialSearch::Hit& hit : hits.hits) read << hit.material.key;
    } else {
        const auto fresh = materials::materialsOf(*global::db, shownKey);
        QVERIFY(fresh);
        for (const MaterialObject& m : *fresh) read << m.key;
        QCOMPARE(page->state()->ctObject1().key, shownKey);
        // For "shown" the load adds four materials to the six local ones; for "none" the same four
        // keys were inserted by the test. Both give 10, while "other" leaves 6.
        QCOMPARE(int(read.size()), 6 + (into == QLatin1String("other") ? 0 : int(times.size())));
    }
    QCOMPARE(listed, read);
    // Traced by time: cloud-1 at +3 s, local-5 and local-4 at +2 s, then cloud-0 ahead of local-3
    // and local-2 at +1 s because it was stored after them. In the same way cloud-3 precedes
    // local-1 and local-0 at 0 s, and cloud-2 at -1 s is last.
    if (into == QLatin1String("shown"))
        QCOMPARE(listed, QStringList({"cloud-1", "local-5", "local-4", "cloud-0", "local-3",
                                      "local-2", "cloud-3", "local-1", "local-0", "cloud-2"}));
    if (searching) page->state()->search(QString());
}

// The new materials of a page are stored together: in the order of the records (the
// ids ascend in it, so a tie in time lists the later record first), with every field,
// each once, and the search finds them at once.
void TestCloudLoad::newMaterialsAreStoredInRecordOrderAndFound() {
    QJsonArray records;
    for (int i = 0; i < 5; ++i)
        records << material(QStringLiteral("task-order"), QStringLiteral("顺序"),
                            QStringLiteral("order-%1").arg(i),
                            QStringLiteral("落日余晖 %1").arg(i));
    // A sixth record repeats the key order-2 under another title. The first one wins: five
    // materials are counted, and order-2 keeps its title "落日余晖 2" in the loop below.
    records << material(QStringLiteral("task-order"), QStringLiteral("顺序"),
                        QStringLiteral("order-2"), QStringLiteral("重复的记录"));
    // The search data exists before the rows come: they reach it as they are stored.
    QVERIFY(materialSearch::prepare(*global::db).isEmpty());
    const cloudImport::Outcome out = cloudImport::importSynchronousObjects(*global::db, records);
    QCOMPARE(out.error, QString());
    QCOMPARE(out.materialsAdded, 5);
    QCOMPARE(out.groupsAdded, 1);
    // Names the groups that received new materials. It is a set, so five materials in one group
    // give one key.
    QCOMPARE(out.materialGroups, QSet<QString>({QStringLiteral("task-order")}));
    qint64 last = 0;
    for (int i = 0; i < 5; ++i) {
        const MaterialObject m = *stored(QStringLiteral("order-%1").arg(i));
        // Starting from 0, each id has to exceed the one before, which ties the insertion order to
        // the record order.
        QVERIFY(*m.id > last);
        last = *m.id;
        QCOMPARE(m.name, QStringLiteral("落日余晖 %1").arg(i));
        QCOMPARE(m.url, QStringLiteral("https://v.example.com/order-%1.mp4").arg(i));
        QCOMPARE(m.endStr, QStringLiteral("mp4"));
        QVERIFY(m.isShow && !m.isCheck);
    }
    QCOMPARE(count("MaterialObject"), 5);
    // "落日余晖 3" is the one title that has both "余晖" and the 3. The single character in the last
    // search has to work too, and it matches the five stored titles.
    const materialSearch::Result hits =
        materialSearch::search(*global::db, QStringLiteral("余晖 3"));
    QCOMPARE(hits.total, 1);
    QCOMPARE(hits.hits.first().material.key, QStringLiteral("order-3"));
    QCOMPARE(materialSearch::search(*global::db, QStringLiteral("日")).total, 5);

    // A page that cannot be stored leaves nothing of itself, and the next one is whole.
    QVERIFY(global::db
                ->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                         "MaterialObject WHEN new.key = 'bad' BEGIN "
                                         "SELECT RAISE(ABORT, 'refused'); END"))
                .isEmpty());
    // The trigger is part of the database and would go on refusing rows after this test. The guard
    // drops it even when a failed check returns early.
    const auto refuseGone =
        qScopeGuard([] { global::db->execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse")); });
    // The acceptable record stands before the refused one, so that something may already be stored
    // when the refusal comes. SQLite's ABORT takes back just the statement that raised it, so what
    // other statements stored for this page, such as the group, is for the import to undo.
    const QJsonArray bad{material("task-bad", QStringLiteral("坏"), "good-1", "一"),
                         material("task-bad", QStringLiteral("坏"), "bad", "二")};
    const cloudImport::Outcome failed = cloudImport::importSynchronousObjects(*global::db, bad);
    QVERIFY(failed.error.contains(QStringLiteral("refused")));
    QCOMPARE(failed.materialsAdded, 0);
    QVERIFY(failed.materialGroups.isEmpty());
    QVERIFY(!stored("good-1") && !group("task-bad"));
    const QJsonArray next{material("task-next", QStringLiteral("下"), "next-1", "三")};
    // Succeeds only if the failed import left no unfinished transaction behind. With the five from
    // before, this one makes six.
    QCOMPARE(cloudImport::importSynchronousObjects(*global::db, next).materialsAdded, 1);
    QCOMPARE(count("MaterialObject"), 6);
}

// A load decides by the rows that exist now; it keeps no memory of what was deleted here. As long
// as the cloud records remain, a second load restores group and materials.
void TestCloudLoad::aGroupDeletedHereComesBack() {
    cloud->addRecord("SynchronousObject",
                     material("task-gone", QStringLiteral("删掉又回来"), "m1", "一"));
    cloud->addRecord("SynchronousObject",
                     material("task-gone", QStringLiteral("删掉又回来"), "m2", "二"));
    openPage();
    sync();
    QVERIFY(group("task-gone"));
    // Deleted here (rows only); the cloud records remain.
    global::db->remove(QStringLiteral("MaterialObject"), QStringLiteral("taskKey == ?"),
                       {QStringLiteral("task-gone")});
    global::db->remove(QStringLiteral("TaskObject"), QStringLiteral("key == ?"),
                       {QStringLiteral("task-gone")});
    sync();
    QCOMPARE(group("task-gone")->name, QStringLiteral("删掉又回来"));
    QVERIFY(stored("m1") && stored("m2"));
    // The row returns without a local file: a load brings the record's data and downloads no
    // video.
    QVERIFY(stored("m1")->path.isEmpty());
}

// The two stages are stored independently. The material request succeeds and its rows stay,
// although the group request that follows is answered with 500.
void TestCloudLoad::aFailedStageKeepsTheEarlierOne() {
    cloud->addRecord("SynchronousObject", material("task-a", QStringLiteral("甲"), "ma", "素材"));
    cloud->addRecord("TaskGroupObject", groupRecord("task-b", QStringLiteral("乙")));
    cloud->failPath("GET", "/1.1/classes/TaskGroupObject", 500,
                    "{\"code\":1,\"error\":\"internal\"}");
    openPage();
    sync();
    QVERIFY(stored("ma"));
    QVERIFY(!group("task-b"));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(!overlay()->text().isEmpty());
    // The status bar counts the groups listed, those of the first stage included.
    QCOMPARE(page->state()->groups().size(), 2);
    QCOMPARE(app->home()->statusText(), QStringLiteral("任务组数量:2"));
    // The page can load again once the service answers.
    cloud->clearFailures();
    // The toast of the failed load is taken down first, so that it is not mistaken for something
    // the next load shows.
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
    sync();
    QVERIFY(group("task-b"));
}

// A service that never answers does not hold the window: Esc ends the load, nothing
// is stored, and "同步云数据" works again once the service answers.
void TestCloudLoad::escEndsALoadThatHangs() {
    cloud->addRecord("SynchronousObject", material("task-a", QStringLiteral("甲"), "ma", "素材"));
    // Hangs the first of the two requests, so the load cannot have stored anything when it is
    // ended.
    cloud->hangPath("GET", "/1.1/classes/SynchronousObject");
    openPage();
    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // Esc has to meet a request that is really under way, so the test waits until the double has
    // received it.
    QTRY_COMPARE(int(cloud->received("GET", "/1.1/classes/SynchronousObject").size()), 1);
    // Key events go to the focused widget in normal use. With no focus there is no such widget,
    // and the main window takes the key instead.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(app), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()->cloudLoading(), 10000);
    // Just the mask is ruled out, since a message may have taken its place. That is also why the
    // overlay is dismissed further down before syncing again.
    QVERIFY(overlay()->kind() != Overlay::Kind::Mask);
    QVERIFY(!stored("ma"));
    cloud->releaseHung();
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
    sync();
    QVERIFY(stored("ma"));
}

void TestCloudLoad::loggedOutOpensTheLoginPage() {
    fixture.setAccount(QString());
    cloud->addRecord("SynchronousObject", material("task-x", QStringLiteral("丙"), "mx", "素材"));
    openPage();
    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    // Without an account the click leads to another page instead of a load, so the test waits for
    // the top page to change rather than for the loading flag.
    QTRY_VERIFY(app->topPage() != app->home());
    // Both sides are C strings, which QCOMPARE compares by content, not by address.
    QCOMPARE(app->topPage()->metaObject()->className(), "LoginActivity");
    // Closed without logging in: nothing is loaded.
    app->pop();
    QTRY_COMPARE(app->topPage(), app->home());
    // A request that must not happen cannot be polled for, so the event loop gets 50 ms in which a
    // wrongly started load would show up.
    QTest::qWait(50);
    QVERIFY(cloud->received("GET", "/1.1/classes/").isEmpty());
    QVERIFY(!stored("mx"));
}

void TestCloudLoad::unreadableCreationTimeIsStillLoaded() {
    // Taken before the import, so the date used in place of the unreadable one can be bounded on
    // both sides: not before this moment, not after the check.
    const qint64 before = global::currentTimeMs();
    // Three kinds of bad input in one page: text that is no time, a bare number instead of an
    // object, and an object with a number and a null as keys. None of them may make the import
    // fail as a whole.
    const QJsonArray records{
        material("task-t", QStringLiteral("时间"), "mt", "没有时间", QStringLiteral("不是时间")),
        QJsonValue(42), QJsonObject{{"task_key", 7}, {"source_key", QJsonValue::Null}}};
    LogCapture log;
    const cloudImport::Outcome out = cloudImport::importSynchronousObjects(*global::db, records);
    QCOMPARE(out.error, QString());
    const MaterialObject m = *stored("mt");
    QVERIFY(m.createDate >= before && m.createDate <= global::currentTimeMs());
    // The log has to quote the unreadable text itself, so that the record can be traced.
    QVERIFY(log.contains(QStringLiteral("不是时间")));
    // Records that are not objects, or whose fields are not text, read as empty texts.
    QVERIFY(stored(QString()));
    QVERIFY(group(QString()));
}

// Goes through the deletions in sequence, later steps building on earlier ones: one material, then
// the rest of its group, then a group whose cloud deletion fails, and finally a group deleted
// while logged out.
void TestCloudLoad::deletingHereDeletesTheCloudRecords() {
    const QString other = QStringLiteral("someone-else");
    cloud->addRecord("SynchronousObject", material("task-a", QStringLiteral("甲"), "ma1", "一"));
    cloud->addRecord("SynchronousObject", material("task-a", QStringLiteral("甲"), "ma2", "二"));
    cloud->addRecord("SynchronousObject", material("task-b", QStringLiteral("乙"), "mb1", "三"));
    cloud->addRecord("TaskGroupObject", groupRecord("task-a", QStringLiteral("甲")));
    cloud->addRecord("TaskGroupObject", groupRecord("task-b", QStringLiteral("乙")));
    // Another account's records with the same keys are not this account's to delete.
    QJsonObject foreign = material("task-a", QStringLiteral("甲"), "ma1", "一");
    foreign["username"] = other;
    cloud->addRecord("SynchronousObject", foreign);
    openPage();
    sync();
    // Counts the account's own records. The double returns matches for any username, so the other
    // account's copy of ma1 has to be left out here.
    const auto mine = [this](const QString& className, const QString& field, const QString& value) {
        int n = 0;
        for (const QJsonObject& r : cloud->records(className, field, value))
            if (r.value("username").toString() == kUser) ++n;
        return n;
    };
    // Selects a group by its position in the page's list, as the list view does. If the key is not
    // listed nothing is selected, and the comparison at the end fails.
    const auto show = [this](const QString& key) {
        for (int i = 0; i < page->state()->groups().size(); ++i)
            if (page->state()->groups().at(i).key == key) page->state()->onChange_listView1(i);
        QCOMPARE(page->state()->ctObject1().key, key);
    };
    // Presses the delete button and confirms with the mouse, as Enter would cancel. The click
    // returns with the dialog open, so the test can look up its buttons by object name.
    const auto confirmDeleteGroup = [this] {
        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        auto* confirm =
            guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton"));
        QVERIFY(confirm);
        // A deletion that cannot be undone: Enter answers "取消".
        auto* cancel =
            guitest::activeDialog()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        QVERIFY(cancel && cancel->isDefault() && !confirm->isDefault());
        QTRY_VERIFY(cancel->hasFocus());
        QTest::mouseClick(confirm, Qt::LeftButton);
    };
    // Shortened so that the test does not sit out the real undo period. The value is static and
    // outlives this page, hence the guard that puts kUndoMs back.
    TaskActivityState::setUndoWindowMs(50);
    const auto restoreWindow =
        qScopeGuard([] { TaskActivityState::setUndoWindowMs(TaskActivityState::kUndoMs); });

    // One material: its record goes once the undo window has passed.
    show(QStringLiteral("task-a"));
    // Copied out before the deletion, because the row is gone from the store afterwards.
    const MaterialObject ma1 = *stored("ma1");
    page->state()->onDetails_gridView2(ma1, QStringLiteral("删除"));
    QTRY_COMPARE(mine("SynchronousObject", "source_key", "ma1"), 0);
    QCOMPARE(mine("SynchronousObject", "source_key", "ma2"), 1);
    QCOMPARE(cloud->records("SynchronousObject", "source_key", "ma1").size(),
             1);  // the other account's
    QCOMPARE(cloud->records("SynchronousObject", "username", other).size(), 1);

    // A group: its record and its materials' records, after the confirmation.
    cloud->clearReceived();
    confirmDeleteGroup();
    QTRY_COMPARE(mine("TaskGroupObject", "key", "task-a"), 0);
    QTRY_COMPARE(mine("SynchronousObject", "task_key", "task-a"), 0);
    // The materials' records a page at a time, then the group's.
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 2);
    QCOMPARE(mine("TaskGroupObject", "key", "task-b"), 1);
    QCOMPARE(mine("SynchronousObject", "task_key", "task-b"), 1);
    // The next cloud load does not bring it back.
    sync();
    QVERIFY(!group("task-a"));
    QVERIFY(!stored("ma2"));

    // A failed deletion in the cloud is told; the local deletion stays.
    cloud->failPath("POST", "/1.1/batch", 500, "{\"code\":1,\"error\":\"internal\"}");
    show(QStringLiteral("task-b"));
    confirmDeleteGroup();
    QTRY_VERIFY_WITH_TIMEOUT(overlay()->text().startsWith(QStringLiteral("云端记录删除失败:")),
                             10000);
    QVERIFY(!group("task-b"));
    QVERIFY(!stored("mb1"));
    // The cloud still holds the group although it is gone here: the failure is reported, and the
    // local deletion is not rolled back.
    QCOMPARE(mine("TaskGroupObject", "key", "task-b"), 1);
    cloud->clearFailures();

    // Logged out: nothing is sent.
    fixture.setAccount(QString());
    cloud->clearReceived();
    TaskObject extra;
    extra.name = QStringLiteral("本地的");
    extra.createDate = 5000;
    QVERIFY(insertTaskObject(*global::db, extra));
    // The extra group was inserted straight into the database, so the page is opened again to have
    // it listed.
    openPage();
    show(extra.key);
    confirmDeleteGroup();
    QTRY_VERIFY(!group(extra.key));
    // Twice the 50 ms undo window still in force, so a deletion put off until the window ends
    // would have been sent by now. The check that follows has no filter: not a single request may
    // have gone out.
    QTest::qWait(100);
    QVERIFY(cloud->received().isEmpty());
}

// Supplies main(). The class with Q_OBJECT is declared in a .cpp, so its moc code has to be
// included below, after the declaration.
VIDRAKE_TEST_GUI_MAIN(TestCloudLoad)
#include "tst_cloud_load.moc"
