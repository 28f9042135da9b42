/*
 * Tests the outbox, which keeps entries waiting in a local database, and the paged listing and
 * batched deletion of cloud records. The outbox tests write entries with outbox::keep, drop some
 * with the forget calls, and read the rest back through keysOf as short strings, so one comparison
 * checks kind, key, name and order. The cloud tests fill a LeanCloudDouble, run an asynchronous
 * leancloud call and wait for its final callback. They then check both what the callbacks
 * delivered and which requests the double received. Each test starts with a new database file and
 * a new double.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "core/cloud/leancloud.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/outbox.h"
#include "support/LeanCloudDouble.h"
#include "support/TestEnv.h"

namespace {

const QString kA = QStringLiteral("a@example.com");
const QString kB = QStringLiteral("b@example.com");

// Only a Material carries its group, as task_key; for a Group the group argument is ignored. An
// empty name falls back to the key, so entry(kA, Kind::Group, "g1") has just the field name =
// "g1".
outbox::Entry entry(const QString& account, outbox::Kind kind, const QString& key,
                    const QString& group = QStringLiteral("g1"), const QString& name = {}) {
    outbox::Entry e;
    e.account = account;
    e.kind = kind;
    e.key = key;
    e.fields = kind == outbox::Kind::Material
                   ? QJsonObject{{"task_key", group}, {"name", name.isEmpty() ? key : name}}
                   : QJsonObject{{"name", name.isEmpty() ? key : name}};
    return e;
}

// Writes each entry as kind:key=name, where kind 0 is Material and 1 is Group, for example
// "0:m1=again". A failed read gives the same empty list as an empty outbox, so a test that expects
// nothing should call outbox::pending itself.
QStringList keysOf(Database& db, const QString& account) {
    QStringList keys;
    for (const outbox::Entry& e : outbox::pending(db, account).value_or(QList<outbox::Entry>()))
        keys << QString::number(int(e.kind)) + u':' + e.key + u'=' +
                    e.fields.value("name").toString();
    return keys;
}

}  // namespace

class TestOutbox : public QObject {
    Q_OBJECT
private:
    // Declared first and so destroyed last: the database is closed before its directory is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<LeanCloudDouble> cloud;

private slots:
    void init() {
        QString error;
        // The directory is shared by all tests, so the previous test's file has to go first.
        // Before the first test there is none, and the result of remove is ignored.
        QFile::remove(dir.filePath("t.db"));
        db = Database::open(dir.filePath("t.db"), &error);
        QVERIFY2(db, qPrintable(error));
        // Only the object tables are made here. The cloud_outbox table is left out on purpose,
        // since the first test checks that keeping an entry creates it.
        createTaskObjectTable(*db);
        createMaterialObjectTable(*db);
        createClientObjectTable(*db);
        cloud = std::make_unique<LeanCloudDouble>();
        cloud->install();
    }
    void cleanup() {
        // Closes the file so that the next init can remove it; some platforms refuse to delete an
        // open file.
        db.reset();
        cloud.reset();
    }

    void aFileWithoutTheTableHasNothingWaiting();
    void oneEntryPerAccountKindAndKey();
    void deletedMaterialsAndGroupsAreForgotten();
    void listingEndsOnTheFirstShortPage_data();
    void listingEndsOnTheFirstShortPage();
    void deletionGoesInBatchesOfAHundred();
};

// A database of an earlier version opens as it is: reading the outbox makes no table,
// and only keeping an entry does.
void TestOutbox::aFileWithoutTheTableHasNothingWaiting() {
    QString error;
    const auto entries = outbox::pending(*db, kA, &error);
    QVERIFY2(entries, qPrintable(error));
    QVERIFY(entries->isEmpty());
    QCOMPARE(outbox::count(*db, kA), 0);
    // Forgetting succeeds even without the table: having nothing to forget is no error.
    QVERIFY(outbox::forget(*db, kA, outbox::Kind::Material, QStringLiteral("m")));
    QVERIFY(outbox::forgetMaterials(*db, {QStringLiteral("m")}));
    QVERIFY(outbox::forgetGroups(*db, {QStringLiteral("g")}));
    // A non-empty result from select is taken to mean that the table is missing.
    const auto noTable = [this] {
        return !db->select(
                      QStringLiteral("cloud_outbox"), {}, {}, {}, [](const QStringList&) {},
                      [](const Database::Cursor&) { return false; })
                    .isEmpty();
    };
    QVERIFY(noTable());
    QVERIFY(outbox::keep(*db, entry(kA, outbox::Kind::Material, QStringLiteral("m"))));
    QVERIFY(!noTable());
    QCOMPARE(outbox::count(*db, kA), 1);
}

// The same record kept twice is one entry (the later fields); accounts and kinds are
// apart, and the entries come back oldest first.
void TestOutbox::oneEntryPerAccountKindAndKey() {
    using K = outbox::Kind;
    QVERIFY(outbox::keep(*db, entry(kA, K::Material, "m1", "g1", "first")));
    QVERIFY(outbox::keep(*db, entry(kA, K::Group, "g1")));
    QVERIFY(outbox::keep(*db, entry(kB, K::Material, "m1", "g1", "of b")));
    QVERIFY(outbox::keep(*db, entry(kA, K::Material, "m2")));
    // Keeping m1 again replaces its fields and also moves it behind m2, so the order follows the
    // latest keep, not the first.
    QVERIFY(outbox::keep(*db, entry(kA, K::Material, "m1", "g1", "again")));
    QCOMPARE(keysOf(*db, kA), (QStringList{"1:g1=g1", "0:m2=m2", "0:m1=again"}));
    QCOMPARE(keysOf(*db, kB), QStringList{"0:m1=of b"});
    QVERIFY(outbox::forget(*db, kA, K::Material, "m1"));
    QCOMPARE(keysOf(*db, kA), (QStringList{"1:g1=g1", "0:m2=m2"}));
    QCOMPARE(outbox::count(*db, kB), 1);  // another account's entry stays
}

void TestOutbox::deletedMaterialsAndGroupsAreForgotten() {
    using K = outbox::Kind;
    for (const QString& account : {kA, kB}) {
        QVERIFY(outbox::keep(*db, entry(account, K::Material, "m1", "g1")));
        QVERIFY(outbox::keep(*db, entry(account, K::Material, "m2", "g2")));
        QVERIFY(outbox::keep(*db, entry(account, K::Material, "m3", "g2")));
        QVERIFY(outbox::keep(*db, entry(account, K::Group, "g1")));
        QVERIFY(outbox::keep(*db, entry(account, K::Group, "g2")));
    }
    // A group whose key equals a material's key is not a material.
    QVERIFY(outbox::keep(*db, entry(kA, K::Group, "m2")));
    // No account is passed, so m2 goes from both accounts, as the last comparison shows for kB.
    QVERIFY(outbox::forgetMaterials(*db, {"m2"}));
    QCOMPARE(keysOf(*db, kA), (QStringList{"0:m1=m1", "0:m3=m3", "1:g1=g1", "1:g2=g2", "1:m2=m2"}));
    // m3 goes because its task_key is g2. The group entry keyed m2 stays, as neither call names it
    // as a group.
    QVERIFY(outbox::forgetGroups(*db, {"g2"}));  // the group and its materials
    QCOMPARE(keysOf(*db, kA), (QStringList{"0:m1=m1", "1:g1=g1", "1:m2=m2"}));
    QCOMPARE(keysOf(*db, kB), (QStringList{"0:m1=m1", "1:g1=g1"}));
}

void TestOutbox::listingEndsOnTheFirstShortPage_data() {
    // A page holds up to 1000 records and a full page always leads to another request, so the
    // count is records / 1000 + 1: 2001 records come as 1000, 1000 and 1.
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("requests");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("999") << 999 << 1;
    QTest::newRow("exactly 1000") << 1000 << 2;  // the second page is empty
    QTest::newRow("2001") << 2001 << 3;
}

// Every record once, in objectId order, with the count from the first page.
void TestOutbox::listingEndsOnTheFirstShortPage() {
    QFETCH(int, records);
    QFETCH(int, requests);
    QList<QJsonObject> list;
    for (int i = 0; i < records; ++i)
        list << QJsonObject{{"username", kA}, {"source_key", QString::number(i)}};
    cloud->addRecords(QStringLiteral("SynchronousObject"), list);
    // A record of another account, which must show up neither in the pages nor in the total.
    cloud->addRecord(QStringLiteral("SynchronousObject"), QJsonObject{{"username", kB}});
    QStringList ids;
    QList<int> totals;
    bool ended = false;
    // Starts non-empty, so the comparison with an empty string passes only if the final callback
    // reported success.
    QString failure = QStringLiteral("not called");
    leancloud::listAllRecords(
        QStringLiteral("SynchronousObject"), kA,
        [&](const QJsonArray& page, int total, leancloud::Next next) {
            for (const QJsonValue& r : page) ids << r.toObject().value("objectId").toString();
            totals << total;
            // Asks the listing to go on. The page callback also runs for the last page, even an
            // empty one, so totals gets one value per request.
            next(true);
        },
        [&](const QString& f) {
            failure = f;
            ended = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QCOMPARE(failure, QString());
    QCOMPARE(int(cloud->received("GET", "/1.1/classes/SynchronousObject").size()), requests);
    QCOMPARE(ids.size(), records);
    // The set drops duplicates, so an equal size means that no record came twice across page
    // borders.
    QCOMPARE(int(QSet<QString>(ids.cbegin(), ids.cend()).size()), records);
    QStringList sorted = ids;
    sorted.sort();
    QCOMPARE(ids, sorted);
    QCOMPARE(totals.size(), requests);
    QCOMPARE(totals.first(), records);
    for (int i = 1; i < totals.size(); ++i) QCOMPARE(totals[i], records);  // kept, not re-asked
}

// 250 deletions: batches of 100, 100 and 50, the progress after each.
void TestOutbox::deletionGoesInBatchesOfAHundred() {
    QStringList ids;
    for (int i = 0; i < 250; ++i)
        ids << cloud->addRecord(QStringLiteral("SynchronousObject"), QJsonObject{{"username", kA}});
    QList<int> progress;
    std::optional<leancloud::Deletion> result;
    leancloud::deleteInBatches(
        QStringLiteral("SynchronousObject"), ids, [&](int deleted) { progress << deleted; },
        [&](const leancloud::Deletion& d) { result = d; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // The progress values are running totals, not batch sizes.
    QCOMPARE(progress, (QList<int>{100, 200, 250}));
    QCOMPARE(result->deleted, 250);
    QCOMPARE(result->refused, 0);
    QCOMPARE(result->failure, QString());
    QList<int> sizes;
    for (const auto& batch : cloud->received("POST", "/1.1/batch"))
        sizes << int(batch.json().toObject().value("requests").toArray().size());
    QCOMPARE(sizes, (QList<int>{100, 100, 50}));
    QCOMPARE(cloud->records(QStringLiteral("SynchronousObject")).size(), 0);

    // A batch refused whole stops the rest.
    cloud->clearReceived();
    QStringList more;
    for (int i = 0; i < 150; ++i)
        more << cloud->addRecord(QStringLiteral("SynchronousObject"),
                                 QJsonObject{{"username", kA}});
    cloud->failPathWithCode("POST", "/1.1/batch", 305);
    // The first run's result must be cleared, or the wait below would end at once on the old
    // value.
    result.reset();
    leancloud::deleteInBatches(QStringLiteral("SynchronousObject"), more, {},
                               [&](const leancloud::Deletion& d) { result = d; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->failure, QStringLiteral("错误:不需要继续清空了"));
    QCOMPARE(result->deleted, 0);
    // 150 ids would need two batches; a single request shows that the second was never sent.
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 1);
}

// The moc include has to follow because the Q_OBJECT class is defined in this source file, not in
// a header.
VIDRAKE_TEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
