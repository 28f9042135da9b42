#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

#include "core/app/Global.h"
#include "core/cloud/leancloud.h"
#include "core/flows/TaskActivityState.h"
#include "core/flows/clearing.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"
#include "core/store/outbox.h"
#include "core/store/taskGroups.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/StoreRows.h"

namespace {

const QString kUser = QStringLiteral("paging@example.com");
const QString kOther = QStringLiteral("other@example.com");
const QString kSync = QStringLiteral("SynchronousObject");
const QString kGroups = QStringLiteral("TaskGroupObject");
// More than five pages of each class.
constexpr int kRecords = 5230;
constexpr int kMaterialGroups = 10;

QString enc(const QString& text) {
    return global::encode_base64(text);
}

QList<QJsonObject> materialRecords(int count, const QString& user = kUser) {
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i) {
        const QString group = QStringLiteral("g%1").arg(i % kMaterialGroups);
        list << QJsonObject{
            {"username", user},
            {"name", enc(QStringLiteral("素材%1").arg(i))},
            {"task_name", enc(QStringLiteral("组") + group)},
            {"task_key", group},
            {"source_key", QStringLiteral("m%1").arg(i)},
            {"imageurl", enc(QStringLiteral("http://127.0.0.1:9/c%1.jpg").arg(i))},
            {"homeurl", enc(QStringLiteral("https%3A%2F%2Fv.example.com%2F%1").arg(i))},
            {"url", enc(QStringLiteral("https://v.example.com/%1.mp4").arg(i))},
            {"createdAt", QStringLiteral("2026-03-01T08:00:00.250Z")}};
    }
    return list;
}

QList<QJsonObject> groupRecords(int count) {
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list << QJsonObject{{"username", kUser},
                            {"name", enc(QStringLiteral("云端组%1").arg(i))},
                            {"key", QStringLiteral("t%1").arg(i)},
                            {"imageurl", enc(QString())},
                            {"createdAt", QStringLiteral("2026-02-01T00:00:00.000Z")}};
    return list;
}

int count(const char* table) {
    return storerows::count(*global::db, QString::fromLatin1(table));
}

// The keys of a table, each as often as it is stored.
QStringList keysOf(bool materials) {
    QStringList keys;
    if (materials) {
        const auto rows = queryMaterialObject(*global::db);
        for (const MaterialObject& m : rows.value_or(QList<MaterialObject>())) keys << m.key;
    } else {
        const auto rows = queryTaskObject(*global::db);
        for (const TaskObject& t : rows.value_or(QList<TaskObject>())) keys << t.key;
    }
    return keys;
}

int distinct(const QStringList& keys) {
    return int(QSet<QString>(keys.cbegin(), keys.cend()).size());
}

void press(QWidget* dialog, const char* button) {
    QVERIFY(dialog);
    auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

class TestSyncPaging : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    LeanCloudDouble* cloud = nullptr;
    ParseServiceDouble* service = nullptr;
    TaskActivity* page = nullptr;
    int extractions = 0;

    Overlay* overlay() const { return Overlay::instance(); }
    QLabel* pendingLabel() const {
        return app->home()->findChild<QLabel*>(QStringLiteral("cloudPendingLabel"));
    }
    QString pendingText() const {
        QLabel* label = pendingLabel();
        return label && label->isVisible() ? label->text() : QString();
    }
    void openPage() {
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }
    void pressSync() { QTest::mouseClick(page->syncButton(), Qt::LeftButton); }
    void waitLoadEnd() {
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->cloudLoading(), 60000);
        QVERIFY(guitest::waitMaskGone());
    }
    int gets(const QString& className) const {
        return int(cloud->received("GET", QStringLiteral("/1.1/classes/") + className).size());
    }
    // The account's records of a material in the cloud.
    int uploaded(const QString& key, const QString& user = kUser) const {
        int n = 0;
        for (const QJsonObject& r : cloud->records(kSync, QStringLiteral("source_key"), key))
            if (r.value(QLatin1String("username")).toString() == user) ++n;
        return n;
    }
    // Extracts a new link on the extraction page; returns the stored material's key.
    QString extract() {
        auto* extraction = qobject_cast<GetVideoActivity*>(app->home()->page(0));
        app->home()->setbottomStatusBar(QString());
        const QString title = QStringLiteral("提取%1").arg(++extractions);
        service->reply(200,
                       ParseServiceDouble::okBody(title.toStdString(), "http://127.0.0.1:9/c.jpg",
                                                  "http://127.0.0.1:9/v.mp4"));
        extraction->input()->clear();
        extraction->input()->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(
            QStringLiteral("看看 https://v.douyin.com/Pg%1x/ 复制此链接").arg(extractions));
        QCoreApplication::sendEvent(extraction->input(), &commit);
        QTest::mouseClick(extraction->extractButton(), Qt::LeftButton);
        [&] { QTRY_COMPARE(app->home()->statusText(), QStringLiteral("获取成功!!!")); }();
        const auto found = queryMaterialObject(*global::db, QStringLiteral("name == ?"), {title});
        return found && !found->isEmpty() ? found->first().key : QString();
    }
    void failUploads() {
        cloud->failPath("POST", QStringLiteral("/1.1/classes/") + kSync, 500,
                        R"({"code":1,"error":"Internal server error."})");
    }

private slots:
    void initTestCase() {
        cloud = new LeanCloudDouble();
        service = new ParseServiceDouble();
        testnet::useServices(*service, cloud);
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
    }
    void cleanupTestCase() {
        delete page;
        fixture.stop();
        delete service;
        delete cloud;
    }
    void init() {
        QVERIFY(fixture.settle());
        global::db->remove(QStringLiteral("MaterialObject"));
        global::db->remove(QStringLiteral("TaskObject"));
        TaskObject first;
        first.name = QStringLiteral("本地组");
        first.isHistory = first.isCurrent = true;
        first.createDate = 1000;
        QVERIFY(insertTaskObject(*global::db, first));
        cloud->clearRecords();
        // This client's session records: an extraction checks that it is still admitted.
        for (const QString& user : {kUser, kOther})
            cloud->addRecord(QStringLiteral("LoginObject"),
                             QJsonObject{{"username", user},
                                         {"os", QStringLiteral("Linux,Linux电脑")},
                                         {"only", global::only}});
        cloud->clearFailures();
        cloud->releaseHung();
        cloud->clearReceived();
        fixture.setAccount(kUser);
        DataEvents::instance().announceAccountChanged();
        openPage();
    }

    void everyRecordArrivesOnce();
    void aFailedPageKeepsTheEarlierOnes_data();
    void aFailedPageKeepsTheEarlierOnes();
    void aPageThatDoesNotAdvanceEndsTheLoad();
    void theShownGroupListsEveryStoredPage();
    void clearingDeletesEveryRecordInBatches();
    void clearingCountsRefusedRecords();
    void failedUploadWaitsAndGoesLater_data();
    void failedUploadWaitsAndGoesLater();
    void aRetryRacingAnUploadSendsOnce();
    void anUploadCutOffByTheEndGoesAtTheNextStart();
    void outboxKeepsAccountsApartAndDropsDeleted();
};

// 5 230 records of each class arrive in six pages each, by objectId, with the count
// asked once; the mask counts both classes; nothing is stored twice.
void TestSyncPaging::everyRecordArrivesOnce() {
    cloud->addRecords(kSync, materialRecords(kRecords));
    cloud->addRecords(kSync, materialRecords(7, kOther));
    cloud->addRecords(kGroups, groupRecords(kRecords));
    // The third page of materials waits, so the progress can be read.
    cloud->hangPath("GET", QStringLiteral("/1.1/classes/") + kSync, 2);
    pressSync();
    QCOMPARE(overlay()->text(), QStringLiteral("加载中..."));
    QTRY_COMPARE_WITH_TIMEOUT(gets(kSync), 3, 20000);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("加载中...\n已同步 2000/5230"));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(count("MaterialObject"), 2000);  // each page is stored as it comes
    cloud->releaseHung();
    waitLoadEnd();
    QVERIFY(guitest::waitMaskGone());

    const QStringList materials = keysOf(true);
    QCOMPARE(materials.size(), kRecords);
    QCOMPARE(distinct(materials), kRecords);
    QVERIFY(!materials.contains(QStringLiteral("m5230")));  // the other account's
    const QStringList groups = keysOf(false);
    QCOMPARE(groups.size(), 1 + kMaterialGroups + kRecords);
    QCOMPARE(distinct(groups), groups.size());

    for (const QString& className : {kSync, kGroups}) {
        const auto requests = cloud->received("GET", QStringLiteral("/1.1/classes/") + className);
        QCOMPARE(requests.size(), 6);
        QString cursor;
        for (int i = 0; i < requests.size(); ++i) {
            const auto& q = requests[i].query;
            QCOMPARE(q.value("order"), QStringLiteral("objectId"));
            QCOMPARE(q.value("limit"), QStringLiteral("1000"));
            QCOMPARE(q.value("count"), i == 0 ? QStringLiteral("1") : QString());
            const QJsonObject where = QJsonDocument::fromJson(q.value("where").toUtf8()).object();
            QCOMPARE(where.value("username").toString(), kUser);
            const QString after = where.value("objectId").toObject().value("$gt").toString();
            QCOMPARE(after.isEmpty(), i == 0);
            QVERIFY(i == 0 || after > cursor);  // every page starts past the one before
            cursor = after;
        }
    }

    // A second load adds nothing and stores nothing twice.
    cloud->clearReceived();
    pressSync();
    waitLoadEnd();
    QCOMPARE(count("MaterialObject"), kRecords);
    QCOMPARE(count("TaskObject"), 1 + kMaterialGroups + kRecords);
}

void TestSyncPaging::aFailedPageKeepsTheEarlierOnes_data() {
    QTest::addColumn<bool>("stop");  // Esc on the mask instead of a failing reply
    QTest::newRow("HTTP 500 on page 3") << false;
    QTest::newRow("Esc while page 3 waits") << true;
}

// A load that ends on its third page keeps the two pages before, says how far it got,
// and the next load brings the rest.
void TestSyncPaging::aFailedPageKeepsTheEarlierOnes() {
    QFETCH(bool, stop);
    cloud->addRecords(kSync, materialRecords(kRecords));
    cloud->addRecords(kGroups, groupRecords(3));
    const QString path = QStringLiteral("/1.1/classes/") + kSync;
    if (stop)
        cloud->hangPath("GET", path, 2);
    else
        cloud->failPath("GET", path, 500, R"({"code":1,"error":"Internal server error."})", 1, 2);
    pressSync();
    if (stop) {
        QTRY_COMPARE_WITH_TIMEOUT(gets(kSync), 3, 20000);
        QTRY_COMPARE(overlay()->text(), QStringLiteral("加载中...\n已同步 2000/5230"));
        QTest::keyClick(app, Qt::Key_Escape);
    }
    waitLoadEnd();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    const QString prefix = QStringLiteral("同步中断:已同步 2000/5230,");
    QVERIFY2(overlay()->text().startsWith(prefix), qPrintable(overlay()->text()));
    if (stop) QCOMPARE(overlay()->text(), prefix + leancloud::kCancelled);
    QVERIFY(overlay()->text().size() > prefix.size());  // and why
    QCOMPARE(count("MaterialObject"), 2000);
    QCOMPARE(gets(kGroups), 0);  // the groups are not asked for after a failure
    // The page shows what was stored.
    QCOMPARE(page->state()->groups().size(), 1 + kMaterialGroups);

    cloud->releaseHung();
    cloud->clearFailures();
    QVERIFY(guitest::waitOverlayGone());
    pressSync();
    waitLoadEnd();
    QCOMPARE(count("MaterialObject"), kRecords);
    QCOMPARE(distinct(keysOf(true)), kRecords);
    QCOMPARE(count("TaskObject"), 1 + kMaterialGroups + 3);
}

// Pages stored into the group the page shows are listed there as a fresh read lists
// them, by key and in order: the two pages of a load that failed on its third, then all
// of them after the next load.
void TestSyncPaging::theShownGroupListsEveryStoredPage() {
    const QString shown = taskGroups::shownGroup(*global::db)->key;
    QList<QJsonObject> records = materialRecords(kRecords);
    for (int i = 0; i < int(records.size()); ++i) {
        records[i]["task_key"] = shown;
        // Times that repeat and go back and forth, so that the order is the read's.
        records[i]["createdAt"] =
            QDateTime::fromMSecsSinceEpoch(1772352000000LL + 1000LL * ((i * 7) % 13))
                .toUTC()
                .toString(Qt::ISODateWithMs);
    }
    cloud->addRecords(kSync, records);
    const auto listedIsFresh = [&](int expected) {
        QStringList listed, read;
        const auto& materials = page->state()->materials();
        for (int i = 0; i < int(materials.size()); ++i) listed << materials.at(i).key;
        for (const MaterialObject& m :
             materials::materialsOf(*global::db, shown).value_or(QList<MaterialObject>()))
            read << m.key;
        QCOMPARE(int(read.size()), expected);
        QCOMPARE(listed, read);
    };
    cloud->failPath("GET", QStringLiteral("/1.1/classes/") + kSync, 500,
                    R"({"code":1,"error":"Internal server error."})", 1, 2);
    pressSync();
    waitLoadEnd();
    listedIsFresh(2000);
    cloud->clearFailures();
    QVERIFY(guitest::waitOverlayGone());
    pressSync();
    waitLoadEnd();
    listedIsFresh(kRecords);
    QCOMPARE(page->state()->ctObject1().key, shown);
}

// A service that answers the same full page whatever it is asked ends the load after
// the second request, with a reason, instead of asking for ever.
void TestSyncPaging::aPageThatDoesNotAdvanceEndsTheLoad() {
    QJsonArray page1;
    int i = 0;
    for (QJsonObject record : materialRecords(leancloud::kPageSize)) {
        record.insert("objectId", QStringLiteral("%1").arg(++i, 24, 10, QLatin1Char('0')));
        page1.append(record);
    }
    cloud->failPath("GET", QStringLiteral("/1.1/classes/") + kSync, 200,
                    QJsonDocument(QJsonObject{{"results", page1}}).toJson());
    pressSync();
    waitLoadEnd();
    QCOMPARE(gets(kSync), 2);
    QCOMPARE(overlay()->text(),
             QStringLiteral("同步中断:已同步 1000/1000,云端分页没有前进,已停止读取"));
    QCOMPARE(count("MaterialObject"), leancloud::kPageSize);
    QCOMPARE(distinct(keysOf(true)), leancloud::kPageSize);
}

// "清除云端同步历史记录" deletes all 5 230 records of the account in batches of at most
// 100, with its progress on the mask, and leaves other accounts' records.
void TestSyncPaging::clearingDeletesEveryRecordInBatches() {
    cloud->addRecords(kSync, materialRecords(kRecords));
    cloud->addRecords(kSync, materialRecords(3, kOther));
    cloud->hangPath("POST", QStringLiteral("/1.1/batch"), 3);
    clearing::clearCloud();
    press(guitest::activeDialog(), "confirmButton");
    QCOMPARE(overlay()->text(), QStringLiteral("删除中..."));
    QTRY_COMPARE_WITH_TIMEOUT(cloud->received("POST", "/1.1/batch").size(), 4, 20000);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("删除中...\n已清除 300/5230"));
    cloud->releaseHung();
    QTRY_COMPARE_WITH_TIMEOUT(overlay()->text(), QStringLiteral("删除完毕!"), 60000);
    QVERIFY(!clearing::running());

    const auto batches = cloud->received("POST", "/1.1/batch");
    QCOMPARE(batches.size(), (kRecords + 99) / 100);
    QSet<QString> paths;
    for (const auto& batch : batches) {
        const QJsonArray requests = batch.json().toObject().value("requests").toArray();
        QVERIFY(!requests.isEmpty());
        QVERIFY(requests.size() <= leancloud::kBatchSize);
        for (const QJsonValue& r : requests) paths << r.toObject().value("path").toString();
    }
    QCOMPARE(paths.size(), kRecords);  // every record once
    QCOMPARE(cloud->records(kSync, "username", kUser).size(), 0);
    QCOMPARE(cloud->records(kSync, "username", kOther).size(), 3);
}

// Records the service refuses to delete are counted in the message; the rest go.
void TestSyncPaging::clearingCountsRefusedRecords() {
    cloud->addRecords(kSync, materialRecords(250));
    const QList<QJsonObject> records = cloud->records(kSync);
    cloud->refuseDelete(records[10].value("objectId").toString(), 403,
                        QStringLiteral("Forbidden to delete."));
    cloud->refuseDelete(records[200].value("objectId").toString(), 403,
                        QStringLiteral("Forbidden to delete."));
    clearing::clearCloud();
    press(guitest::activeDialog(), "confirmButton");
    QTRY_VERIFY_WITH_TIMEOUT(overlay()->kind() == Overlay::Kind::Toast, 20000);
    QCOMPARE(
        overlay()->text(),
        QStringLiteral("清除未完成:已清除 248/250,2 条记录未能删除:错误:Forbidden to delete."));
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 3);
    QCOMPARE(cloud->records(kSync, "username", kUser).size(), 2);
}

void TestSyncPaging::failedUploadWaitsAndGoesLater_data() {
    QTest::addColumn<QString>("retry");
    QTest::newRow("next extraction") << "extraction";
    QTest::newRow("同步云数据") << "sync";
    QTest::newRow("restart") << "restart";
}

// An extraction whose upload fails is stored and said so ("获取成功!!!"); the record
// waits, the status bar counts it, and it reaches the cloud at the next chance.
void TestSyncPaging::failedUploadWaitsAndGoesLater() {
    QFETCH(QString, retry);
    failUploads();
    const QString key = extract();
    QVERIFY(!key.isEmpty());
    QTRY_COMPARE(pendingText(), QStringLiteral("1 个素材尚未同步到云端"));
    QCOMPARE(uploaded(key), 0);
    QCOMPARE(outbox::count(*global::db, kUser), 1);

    cloud->clearFailures();
    if (retry == QLatin1String("extraction")) {
        const QString next = extract();
        QTRY_COMPARE(uploaded(next), 1);
    } else if (retry == QLatin1String("sync")) {
        pressSync();
        waitLoadEnd();
    } else {
        delete page;
        page = nullptr;
        fixture.stop();
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
        openPage();
    }
    QTRY_COMPARE(uploaded(key), 1);
    QTRY_COMPARE(pendingText(), QString());
    QCOMPARE(outbox::count(*global::db, kUser), 0);
    // The record as an upload that went at once would have written it.
    const auto stored = queryMaterialObject(*global::db, QStringLiteral("key == ?"), {key});
    QVERIFY(stored && stored->size() == 1);
    const QJsonObject record = cloud->records(kSync, "source_key", key).first();
    QCOMPARE(global::decode_base64(record.value("name").toString()), stored->first().name);
    QCOMPARE(global::decode_base64(record.value("url").toString()), stored->first().url);
    QCOMPARE(record.value("task_key").toString(), stored->first().taskKey);
}

// A retry while the kept record is still on its way does not send it again.
void TestSyncPaging::aRetryRacingAnUploadSendsOnce() {
    failUploads();
    const QString key = extract();
    QTRY_COMPARE(outbox::count(*global::db, kUser), 1);
    cloud->clearFailures();
    const QString path = QStringLiteral("/1.1/classes/") + kSync;
    cloud->hangPath("POST", path);
    pressSync();  // sends the kept record, which waits
    waitLoadEnd();
    const QString other = extract();                        // would send it again, with the new one
    QTRY_COMPARE(cloud->received("POST", path).size(), 3);  // 1 failed + kept + new
    QTest::qWait(100);
    QCOMPARE(cloud->received("POST", path).size(), 3);
    cloud->releaseHung();
    QTRY_COMPARE(uploaded(key), 1);
    QTRY_COMPARE(uploaded(other), 1);
    QTRY_COMPARE(pendingText(), QString());
    QTest::qWait(100);
    QCOMPARE(uploaded(key), 1);
}

// A new record is kept before it goes: one whose answer the application never saw
// (it ended while the upload was on its way) goes at the next start. While on its
// first way it is not counted as waiting.
void TestSyncPaging::anUploadCutOffByTheEndGoesAtTheNextStart() {
    const QString path = QStringLiteral("/1.1/classes/") + kSync;
    // The upload hangs: the application ends while it waits.
    cloud->hangPath("POST", path);
    const QString key = extract();
    QTRY_COMPARE(cloud->received("POST", path).size(), 1);
    QCOMPARE(outbox::count(*global::db, kUser), 1);
    QCOMPARE(pendingText(), QString());

    delete page;
    page = nullptr;
    fixture.stop();
    failUploads();  // the cut-off request is refused when the double lets it go
    cloud->releaseHung();
    LogCapture log;  // from before the start, which sends the kept record
    QVERIFY(fixture.start(QSize(1200, 800)));
    app = fixture.app();
    openPage();
    // It goes at the start; refused again, it now waits and is counted. (Until that
    // refusal is read the record is on its way, and a retry would not send it again.)
    QTRY_COMPARE(cloud->received("POST", path).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("上传失败,稍后重试:") + key), 15000);
    QTRY_COMPARE(pendingText(), QStringLiteral("1 个素材尚未同步到云端"));
    QCOMPARE(uploaded(key), 0);
    cloud->clearFailures();
    pressSync();
    waitLoadEnd();
    QTRY_COMPARE(uploaded(key), 1);
    QTRY_COMPARE(pendingText(), QString());
    QCOMPARE(outbox::count(*global::db, kUser), 0);
}

// Kept records go only with their own account; a deleted material's record is dropped.
void TestSyncPaging::outboxKeepsAccountsApartAndDropsDeleted() {
    failUploads();
    const QString mine = extract();
    const QString deleted = extract();
    QTRY_COMPARE(pendingText(), QStringLiteral("2 个素材尚未同步到云端"));
    cloud->clearFailures();

    // Another account: its status bar has nothing waiting, and nothing of kUser goes.
    fixture.setAccount(kOther);
    DataEvents::instance().announceAccountChanged();
    QTRY_COMPARE(pendingText(), QString());
    pressSync();
    waitLoadEnd();
    QTest::qWait(100);
    QCOMPARE(uploaded(mine) + uploaded(mine, kOther), 0);
    QCOMPARE(outbox::count(*global::db, kUser), 2);

    // Back to the first account, with one of the two materials deleted meanwhile.
    TaskActivityState::setUndoWindowMs(0);
    auto restore =
        qScopeGuard([] { TaskActivityState::setUndoWindowMs(TaskActivityState::kUndoMs); });
    const auto stored = queryMaterialObject(*global::db, QStringLiteral("key == ?"), {deleted});
    QVERIFY(stored && stored->size() == 1);
    page->state()->onMaterialAction(stored->first(), TaskActivityState::Action::Delete);
    fixture.setAccount(kUser);
    DataEvents::instance().announceAccountChanged();
    QTRY_COMPARE(uploaded(mine), 1);
    QTRY_COMPARE(pendingText(), QString());
    QTest::qWait(100);
    QCOMPARE(uploaded(deleted), 0);
    QCOMPARE(outbox::count(*global::db, kUser), 0);
}

VIDRAKE_TEST_GUI_MAIN(TestSyncPaging)
#include "tst_sync_paging.moc"
