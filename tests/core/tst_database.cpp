/*
 * Exercises the SQLite store on real files in temporary folders: the layout of the three tables,
 * how rows are written and read back, transactions, and the group, material and client operations
 * built on them. A test that works on the store alone opens its own handle through openIn or
 * withTables, fills it, and reads the result back as records, as counts or as plain text. A test
 * about start-up calls global::openDataBaseIn instead, often on a file it prepared first, and then
 * looks at the log and the returned handle. That handle belongs to process-wide state, so the
 * state is reset before a test begins, and again inside a test that starts up twice.
 */
#include <QtTest>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <limits>

#include "core/app/Global.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/clients.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "support/LogCapture.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"

namespace {

// Accepts only a random (version 4) UUID in lower case without braces: the third block must start
// with 4 and the fourth with 8, 9, a or b. The anchors make a key with anything before or after it
// fail.
const QRegularExpression kUuid(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Returns null when the file cannot be opened, after printing the reason, so a caller that goes on
// without a check would dereference null. Tests that prepare a file for start-up pass "sqlite.db",
// the name global::openDataBaseIn uses inside the folder.
std::unique_ptr<Database> openIn(const QTemporaryDir& dir, const QString& name = "t.db") {
    QString error;
    auto db = Database::open(dir.filePath(name), &error);
    if (!db) qWarning() << error;
    return db;
}

// Looks at no outcome: a table that could not be created shows up later, when a write or a read of
// it fails.
void createAll(Database& db) {
    createTaskObjectTable(db);
    createMaterialObjectTable(db);
    createClientObjectTable(db);
}

// A new database file in `dir` holding the three empty tables.
std::unique_ptr<Database> withTables(const QTemporaryDir& dir) {
    auto db = openIn(dir);
    // A failed open is handed on as null, so the tables are created only when there is a handle to
    // create them on.
    if (db) createAll(*db);
    return db;
}

// Gives an empty list both for an empty table and for a failed read. Where that difference
// matters, a test calls queryTaskObject itself and checks the optional.
QList<TaskObject> groups(Database& db, const QString& order = QStringLiteral("createDate DESC")) {
    return queryTaskObject(db, {}, {}, order).value_or(QList<TaskObject>{});
}

// Every row of `table` that `where` selects, each column as its text; nothing when the
// read failed.
std::optional<QList<QStringList>> textRows(Database& db, const QString& table,
                                           const QString& where = {},
                                           const QVariantList& args = {}) {
    QList<QStringList> rows;
    // Set by the first callback from the column names and used by the second to know how many
    // cells to read. The names therefore have to arrive before the first row; otherwise the rows
    // would come out with no cells.
    int columns = 0;
    const QString error = db.select(
        table, where, args, {},
        [&columns](const QStringList& names) { columns = int(names.size()); },
        [&](const Database::Cursor& row) {
            QStringList texts;
            for (int c = 0; c < columns; ++c) texts << row.text(c);
            rows << texts;
            // Returning true lets the select go on to the next row; this reader wants them all.
            return true;
        });
    // Rows collected before an error are dropped, so a caller never takes half a table for a whole
    // one.
    if (!error.isEmpty()) return std::nullopt;
    return rows;
}

// Builds a group without storing it. The `shown` argument goes into isHistory, the column that
// marks the group on display. The key stays as the constructor made it, and the tests rely on two
// groups having different keys.
TaskObject group(const QString& name, qint64 createDate, bool current, bool shown) {
    TaskObject t;
    t.name = name;
    t.name_low = name;
    t.createDate = createDate;
    t.isCurrent = current;
    t.isHistory = shown;
    return t;
}

// Two groups: A (current and shown) with materials a1..a3 (created 1, 2, 3) and B with
// b1.
struct Sample {
    // The dates 10 and 20 make B the newer group, so a newest-first list starts with B, while A
    // holds both flags. Tests that move a flag therefore move it from A to B.
    TaskObject a = group(QStringLiteral("甲"), 10, true, true);
    TaskObject b = group(QStringLiteral("乙"), 20, false, false);
    QList<MaterialObject> inA;
    MaterialObject b1;

    // Call it once per Sample: it appends to inA, and the records kept there let a test address
    // stored rows by key. After the first failed insert the remaining ones are skipped and the
    // result is false.
    bool storeIn(Database& db) {
        bool ok = insertTaskObject(db, a) && insertTaskObject(db, b);
        for (int i = 1; i <= 3; ++i) {
            MaterialObject m;
            m.taskKey = a.key;
            m.name = QStringLiteral("a%1").arg(i);
            m.createDate = i;
            inA << m;
            ok = ok && insertMaterialObject(db, m);
        }
        // b1 keeps its default creation time instead of a small number. A test can then compare it
        // with the stored value to show that work on group A left group B alone.
        b1.taskKey = b.key;
        b1.name = QStringLiteral("b1");
        return ok && insertMaterialObject(db, b1);
    }
};

// Everything the three tables hold, as text, in row order.
QList<QStringList> snapshot(Database& db) {
    // Two snapshots are equal only when the tables have the same rows with the same cell texts in
    // the same order. A table that cannot be read adds one marker row, so losing a table between
    // two snapshots shows up as a difference instead of as missing rows.
    QList<QStringList> all;
    for (const char* table : {"TaskObject", "MaterialObject", "ClientObject"})
        all += textRows(db, QLatin1String(table)).value_or(QList<QStringList>{{"unreadable"}});
    return all;
}

// Keeps the order of the list, so one comparison checks both which materials came back and how
// they were sorted.
QStringList names(const QList<MaterialObject>& list) {
    QStringList out;
    for (const MaterialObject& m : list) out << m.name;
    return out;
}

}  // namespace

// Qt Test calls the private slots by name: a slot ending in _data only supplies rows, and the slot
// without that ending runs once for each row. The tests open files in temporary folders of their
// own, so none needs another to have run first.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. Without it, a handle published by an
    // earlier start-up test would still be set when a later one checks that global::db is null.
    void init() { global::resetForTests(); }

    void schemaHasTheColumnsInOrder_data();
    void schemaHasTheColumnsInOrder();
    void newMaterialGetsItsDefaults();
    void recordsRoundTripEveryField();
    void negativeCreateDateSortsLast();
    void flagsAreTrueOnlyForOne();
    void nullColumnCannotBeRead();
    void valuesAreBoundNeverSpliced();
    void otherTypesAreRead();
    void transactionCommitsOrRollsBack();
    void aWriteAsideComesBeforeWhatFollows();
    void catalogueUpdatesAndDeletes();

    void firstStartCreatesOneGroup();
    void secondStartOnlyLogsTheCreations();
    void missingCurrentGroupIsCreated();
    void missingShownGroupGoesToNewest();
    void failedFirstGroupLeavesDbUnset();
    void unreadableFilesLeaveDbUnset_data();
    void unreadableFilesLeaveDbUnset();

    void createStatementsAreTheStoredText();
    void writesReportTheirOutcome();
    void updatesNameColumnsByField();
    void outOfRangeNumbersAreClamped_data();
    void outOfRangeNumbersAreClamped();
    void readOnlyFileSaysSo_data();
    void readOnlyFileSaysSo();
    void fullDiskSaysSo();

    void multiRowChangesAreAllOrNothing_data();
    void multiRowChangesAreAllOrNothing();
    void groupOperationsMoveTheFlags();
    void extractedMaterialCoversItsGroup();
    void reverseAndSelectAllServeThePage();
    void deletedMaterialComesBackOnlyToItsGroup();
    void clientsAreFilledOnceInOrder();
};

// Expected columns are written as name:TYPE and split at the spaces, so their order is part of the
// check. The material table has 31 columns against 29 for groups; the two extra ones are taskKey
// after key and imagePath after imageUrl.
void TestDatabase::schemaHasTheColumnsInOrder_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    const QString task =
        "id:INTEGER key:TEXT objectId:TEXT name:TEXT name_low:TEXT homeUrl:TEXT endStr:TEXT "
        "groupName:TEXT tag:TEXT category:TEXT error:TEXT imageUrl:TEXT url:TEXT path:TEXT "
        "isShow:INTEGER isDownload:INTEGER isHistory:INTEGER isCheck:INTEGER isCurrent:INTEGER "
        "isFront:INTEGER isCopy:INTEGER isSelf:INTEGER isBuy:INTEGER isVideo:INTEGER "
        "isFavorites:INTEGER sort:INTEGER createDate:INTEGER downloadDate:INTEGER "
        "favoritesDate:INTEGER";
    const QString material =
        "id:INTEGER key:TEXT taskKey:TEXT objectId:TEXT name:TEXT name_low:TEXT homeUrl:TEXT "
        "endStr:TEXT groupName:TEXT tag:TEXT category:TEXT error:TEXT imageUrl:TEXT "
        "imagePath:TEXT url:TEXT path:TEXT isShow:INTEGER isDownload:INTEGER isHistory:INTEGER "
        "isCheck:INTEGER isCurrent:INTEGER isFront:INTEGER isCopy:INTEGER isSelf:INTEGER "
        "isBuy:INTEGER isVideo:INTEGER isFavorites:INTEGER sort:INTEGER createDate:INTEGER "
        "downloadDate:INTEGER favoritesDate:INTEGER";
    const QString client =
        "id:INTEGER key:TEXT name:TEXT endStr:TEXT imageUrl:TEXT url:TEXT path:TEXT "
        "createDate:INTEGER";
    QTest::newRow("TaskObject") << "TaskObject" << task.split(' ');
    QTest::newRow("MaterialObject") << "MaterialObject" << material.split(' ');
    QTest::newRow("ClientObject") << "ClientObject" << client.split(' ');
}

void TestDatabase::schemaHasTheColumnsInOrder() {
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QTemporaryDir dir;
    auto db = openIn(dir);
    QVERIFY(db);
    createAll(*db);
    // The column list as SQLite itself reports it, with the primary key.
    {
        // sqlite_master: type, name, tbl_name, rootpage, sql.
        const auto rows =
            textRows(*db, QStringLiteral("sqlite_master"), QStringLiteral("name == ?"), {table});
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        // Cell 4 is the stored CREATE statement. value() gives an empty string if the row is
        // shorter, so a surprise here fails the next check instead of crashing.
        const QString sql = rows->first().value(4);
        // The primary key is checked on the statement text because the view below carries only
        // names and types. In SQLite, an INTEGER PRIMARY KEY column is the row id itself, which is
        // why inserts can leave it out and still get a number.
        QVERIFY2(sql.contains("id INTEGER PRIMARY KEY"), qPrintable(sql));
    }
    // Read PRAGMA table_info through a view so the small query API can reach it.
    QCOMPARE(db->execute(QStringLiteral("CREATE TEMP VIEW cols AS SELECT name, type FROM "
                                        "pragma_table_info('%1')")
                             .arg(table)),
             QString());
    // The view is temporary: it belongs to this connection and adds nothing to the schema stored
    // in the file.
    const auto cols = textRows(*db, QStringLiteral("cols"));
    QVERIFY(cols);
    QStringList actual;
    // Rebuilds the notation of the data rows, for example "id" and "INTEGER" into "id:INTEGER", so
    // that both lists compare directly.
    for (const QStringList& row : *cols) actual << row.value(0) + ':' + row.value(1);
    QCOMPARE(actual, columns);
}

void TestDatabase::newMaterialGetsItsDefaults() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    // Read before the record is made, and the clock is read again after the insert. The default
    // times have to lie between the two readings, whichever step filled them in.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    MaterialObject m;
    m.name = QStringLiteral("标题");
    m.name_low = m.name;
    m.imageUrl = QStringLiteral("http://img");
    m.url = QStringLiteral("http://video");
    insertMaterialObject(*db, m);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const auto list = queryMaterialObject(*db);
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    const MaterialObject& r = list->first();
    QVERIFY2(kUuid.match(r.key).hasMatch(), qPrintable(r.key));
    // The id is optional: the test never sets it, and it has a value only because the row was read
    // back from the database.
    QVERIFY(r.id.has_value());
    QCOMPARE(r.endStr, QStringLiteral("mp4"));
    QCOMPARE(r.path, QString());
    QCOMPARE(r.imagePath, QString());
    QVERIFY(r.isShow);
    QVERIFY(!r.isVideo);
    // A new record takes the current time for sort as well as for its three dates, not zero.
    for (qint64 t : {r.sort, r.createDate, r.downloadDate, r.favoritesDate}) {
        QVERIFY(t >= before);
        QVERIFY(t <= after);
    }
    // Two new records never share a key.
    QVERIFY(MaterialObject().key != MaterialObject().key);
}

// Writes one record of each kind with chosen values and compares it field by field after reading.
// In column order the task's flags alternate between true and false, so a flag read from the
// neighbouring column would show. The material uses the opposite values, except isFavorites, which
// is true in both. A new column needs a value and a comparison here.
void TestDatabase::recordsRoundTripEveryField() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);

    TaskObject t;
    t.objectId = "o1";
    // The single quotes would end an SQL text literal, so the name survives only if it is bound as
    // a value.
    t.name = "组 '一'";
    t.name_low = "组 '一'";
    t.homeUrl = "h";
    // Empty text has to come back as empty text. It must not be stored as NULL, because a NULL in
    // a text column makes the whole read fail.
    t.endStr = "";
    t.groupName = "g";
    t.tag = "tag";
    t.category = "c";
    t.error = "e";
    t.imageUrl = "i";
    t.url = "u";
    t.path = "p";
    t.isShow = true;
    t.isFavorites = true;
    t.isDownload = false;
    t.isHistory = true;
    t.isCheck = false;
    t.isCurrent = true;
    t.isFront = false;
    t.isCopy = true;
    t.isSelf = false;
    t.isBuy = true;
    t.isVideo = false;
    t.sort = -1;
    // Both this date and the next one need more than 32 bits, and this one is negative as well. A
    // narrower integer anywhere on the way would change them.
    t.createDate = -1700000000123;
    t.downloadDate = 4102444800000;
    t.favoritesDate = 0;
    insertTaskObject(*db, t);
    const auto tasks = queryTaskObject(*db);
    QVERIFY(tasks && tasks->size() == 1);
    const TaskObject& rt = tasks->first();
    QCOMPARE(rt.key, t.key);
    QCOMPARE(rt.objectId, t.objectId);
    QCOMPARE(rt.name, t.name);
    QCOMPARE(rt.name_low, t.name_low);
    QCOMPARE(rt.homeUrl, t.homeUrl);
    QCOMPARE(rt.endStr, t.endStr);
    QCOMPARE(rt.groupName, t.groupName);
    QCOMPARE(rt.tag, t.tag);
    QCOMPARE(rt.category, t.category);
    QCOMPARE(rt.error, t.error);
    QCOMPARE(rt.imageUrl, t.imageUrl);
    QCOMPARE(rt.url, t.url);
    QCOMPARE(rt.path, t.path);
    QCOMPARE(rt.isShow, t.isShow);
    QCOMPARE(rt.isFavorites, t.isFavorites);
    QCOMPARE(rt.isDownload, t.isDownload);
    QCOMPARE(rt.isHistory, t.isHistory);
    QCOMPARE(rt.isCheck, t.isCheck);
    QCOMPARE(rt.isCurrent, t.isCurrent);
    QCOMPARE(rt.isFront, t.isFront);
    QCOMPARE(rt.isCopy, t.isCopy);
    QCOMPARE(rt.isSelf, t.isSelf);
    QCOMPARE(rt.isBuy, t.isBuy);
    QCOMPARE(rt.isVideo, t.isVideo);
    QCOMPARE(rt.sort, t.sort);
    QCOMPARE(rt.createDate, t.createDate);
    QCOMPARE(rt.downloadDate, t.downloadDate);
    QCOMPARE(rt.favoritesDate, t.favoritesDate);

    MaterialObject m;
    m.taskKey = t.key;
    m.objectId = "mo";
    // The emoji lies outside the 16-bit range: two code units in a QString and four bytes in
    // UTF-8. The comparison fails if the conversion splits or replaces it.
    m.name = "视频😀";
    m.name_low = "视频😀";
    m.homeUrl = "https%3A%2F%2Fx";
    m.endStr = "mov";
    m.groupName = "mg";
    m.tag = "mt";
    m.category = "mc";
    m.error = "me";
    m.imageUrl = "mi";
    m.url = "mu";
    m.imagePath = "/a/b.jpg";
    m.path = "/a/b.mp4";
    m.isShow = false;
    m.isFavorites = true;
    m.isDownload = true;
    m.isHistory = false;
    m.isCheck = true;
    m.isCurrent = false;
    m.isFront = true;
    m.isCopy = false;
    m.isSelf = true;
    m.isBuy = false;
    m.isVideo = true;
    m.sort = 7;
    m.createDate = -42;
    m.downloadDate = 8;
    m.favoritesDate = 9;
    insertMaterialObject(*db, m);
    const auto materials = queryMaterialObject(*db);
    QVERIFY(materials && materials->size() == 1);
    const MaterialObject& rm = materials->first();
    QCOMPARE(rm.key, m.key);
    QCOMPARE(rm.taskKey, m.taskKey);
    QCOMPARE(rm.objectId, m.objectId);
    QCOMPARE(rm.name, m.name);
    QCOMPARE(rm.name_low, m.name_low);
    QCOMPARE(rm.homeUrl, m.homeUrl);
    QCOMPARE(rm.endStr, m.endStr);
    QCOMPARE(rm.groupName, m.groupName);
    QCOMPARE(rm.tag, m.tag);
    QCOMPARE(rm.category, m.category);
    QCOMPARE(rm.error, m.error);
    QCOMPARE(rm.imageUrl, m.imageUrl);
    QCOMPARE(rm.url, m.url);
    QCOMPARE(rm.imagePath, m.imagePath);
    QCOMPARE(rm.path, m.path);
    QCOMPARE(rm.isShow, m.isShow);
    QCOMPARE(rm.isFavorites, m.isFavorites);
    QCOMPARE(rm.isDownload, m.isDownload);
    QCOMPARE(rm.isHistory, m.isHistory);
    QCOMPARE(rm.isCheck, m.isCheck);
    QCOMPARE(rm.isCurrent, m.isCurrent);
    QCOMPARE(rm.isFront, m.isFront);
    QCOMPARE(rm.isCopy, m.isCopy);
    QCOMPARE(rm.isSelf, m.isSelf);
    QCOMPARE(rm.isBuy, m.isBuy);
    QCOMPARE(rm.isVideo, m.isVideo);
    QCOMPARE(rm.sort, m.sort);
    QCOMPARE(rm.createDate, m.createDate);
    QCOMPARE(rm.downloadDate, m.downloadDate);
    QCOMPARE(rm.favoritesDate, m.favoritesDate);

    ClientObject c;
    c.name = "Android";
    c.endStr = "apk";
    c.imageUrl = "images/android.png";
    c.url = "http://a";
    c.path = "/d/a.apk";
    c.createDate = 123;
    insertClientObject(*db, c);
    const auto clients = queryClientObject(*db);
    QVERIFY(clients && clients->size() == 1);
    const ClientObject& rc = clients->first();
    QCOMPARE(rc.key, c.key);
    QCOMPARE(rc.name, c.name);
    QCOMPARE(rc.endStr, c.endStr);
    QCOMPARE(rc.imageUrl, c.imageUrl);
    QCOMPARE(rc.url, c.url);
    QCOMPARE(rc.path, c.path);
    QCOMPARE(rc.createDate, c.createDate);
}

// Creation dates may be negative and sort as plain signed numbers, so such a material comes after
// one dated 0 in a newest-first list.
void TestDatabase::negativeCreateDateSortsLast() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    // Stored out of order on purpose, so the expected result can come only from the sort and not
    // from the order of insertion.
    const QList<qint64> dates{5, -3, 0, -1700000000000, 1700000000000};
    for (qint64 d : dates) {
        MaterialObject m;
        m.taskKey = "g";
        m.createDate = d;
        insertMaterialObject(*db, m);
    }
    const auto list = queryMaterialObject(*db, "taskKey == ?", {"g"}, "createDate DESC");
    QVERIFY(list);
    QList<qint64> order;
    for (const auto& m : *list) order << m.createDate;
    QCOMPARE(order, (QList<qint64>{1700000000000, 5, 0, -3, -1700000000000}));
}

void TestDatabase::flagsAreTrueOnlyForOne() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    MaterialObject m;
    insertMaterialObject(*db, m);
    // Only a stored 1 reads as true. The values 2 and -1 read as false, unlike a C++ conversion
    // from integer to bool, so a flag must be written as exactly 1 to count.
    for (qint64 stored : {0, 1, 2, -1}) {
        QCOMPARE(db->update("MaterialObject", {{"isCheck", stored}}, "key == ?", {m.key}),
                 QString());
        const auto list = queryMaterialObject(*db);
        QVERIFY(list);
        QCOMPARE(list->first().isCheck, stored == 1);
    }
}

// One NULL in a text column makes the whole query return nothing, rather than a row with an empty
// field, and the error names the column.
void TestDatabase::nullColumnCannotBeRead() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    TaskObject t;
    insertTaskObject(*db, t);
    // An invalid QVariant is bound as NULL; an empty QString would not be.
    QCOMPARE(db->update("TaskObject", {{"name", QVariant()}}, "key == ?", {t.key}), QString());
    QString error;
    QVERIFY(!queryTaskObject(*db, {}, {}, {}, &error));
    QVERIFY2(error.contains("name"), qPrintable(error));
}

// The row reader takes the values another client may have written with other types:
// numbers in text columns read as their text, a REAL time as whole milliseconds.
void TestDatabase::otherTypesAreRead() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    MaterialObject m;
    m.name = QStringLiteral("标题 & <b>");
    insertMaterialObject(*db, m);
    // Values another client may have written with other types.
    QCOMPARE(db->update("MaterialObject", {{"name_low", QVariant::fromValue<qint64>(42)},
                                           {"url", QVariant(2.5)},
                                           {"createDate", QVariant(1.7e12 + 0.75)},
                                           {"isCheck", QVariant::fromValue<qint64>(1)}}),
             QString());
    // SQLite converts a number to text when it is stored in a TEXT column, so 42 and 2.5 are read
    // as "42" and "2.5". An INTEGER column keeps a number with a fraction as REAL, so createDate
    // still holds 1700000000000.75 at this point.
    const auto direct = queryMaterialObject(*db);
    QVERIFY(direct);
    QCOMPARE(direct->size(), 1);
    QCOMPARE(direct->first().name, m.name);
    QCOMPARE(direct->first().name_low, QStringLiteral("42"));
    QCOMPARE(direct->first().url, QStringLiteral("2.5"));
    // The fraction is cut off, not rounded: 1700000000000.75 becomes 1700000000000, where rounding
    // would give ...001.
    QCOMPARE(direct->first().createDate, qint64(1.7e12));
    QVERIFY(direct->first().isCheck);
    // A NULL in a text column cannot be read; the error names the column.
    QCOMPARE(db->update("MaterialObject", {{"path", QVariant()}}), QString());
    QString error;
    QVERIFY(!queryMaterialObject(*db, {}, {}, {}, &error));
    QVERIFY2(error.contains("path"), qPrintable(error));
}

// The body reports its outcome as text: an empty string commits, anything else rolls back and is
// returned to the caller. A body that dropped the error of a failed step would commit the steps
// before it.
void TestDatabase::transactionCommitsOrRollsBack() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    QCOMPARE(db->transaction([&] {
        insertTaskObject(*db, group(QStringLiteral("甲"), 1, false, false));
        insertTaskObject(*db, group(QStringLiteral("乙"), 2, false, false));
        return QString();
    }),
             QString());
    QCOMPARE(groups(*db).size(), 2);
    // A failing step undoes the steps before it, and its error comes back.
    const QString error = db->transaction([&]() -> QString {
        insertTaskObject(*db, group(QStringLiteral("丙"), 3, false, false));
        return db->remove(QStringLiteral("NoSuchTable"));
    });
    QVERIFY(!error.isEmpty());
    // The third group was inserted inside the failed transaction, so the count is still 2.
    QCOMPARE(groups(*db).size(), 2);
    // The handle is usable afterwards, outside any transaction.
    QVERIFY(insertTaskObject(*db, group(QStringLiteral("丁"), 4, false, false)));
    QCOMPARE(groups(*db).size(), 3);
}

// A write run aside: it is one transaction on its own connection and thread; every
// statement of the connection after it waits for it; its outcome comes once, from the
// event loop. A file another connection holds refuses it at once; a failing write
// leaves nothing behind.
void TestDatabase::aWriteAsideComesBeforeWhatFollows() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    QObject context;
    QStringList outcomes;
    const auto note = [&outcomes](const QString& error) { outcomes << error; };
    // Makes a job of n inserts, followed, when `tail` is set, by a delete from that table. Naming
    // a table that does not exist makes the job fail at its very end, after its inserts have
    // already run. The inserts go through the handle passed to the job, because it runs on another
    // connection than db.
    const auto insertMany = [](int n, const QString& tail) {
        return [n, tail](Database& aside) -> QString {
            for (int i = 0; i < n; ++i) {
                QString e;
                if (!insertTaskObject(aside, group(QStringLiteral("组%1").arg(i), i, false, false),
                                      &e))
                    return e;
            }
            return tail.isEmpty() ? QString() : aside.remove(tail);
        };
    };

    // An empty result means only that the write was accepted. How it ended comes later through
    // `note`.
    QCOMPARE(db->runAside(insertMany(2000, {}), &context, note), QString());
    // Read at once: the read waits for the write, and sees all of it.
    QCOMPARE(groups(*db).size(), 2000);
    QVERIFY(!db->isBusyAside());
    QVERIFY(outcomes.isEmpty());  // from the event loop only
    // QTRY_COMPARE runs the event loop while it waits, and that delivers the outcome. One empty
    // string in the list means one outcome, without an error.
    QTRY_COMPARE(outcomes, QStringList{QString()});

    // A failing write: rolled back whole, its error comes back.
    QCOMPARE(db->runAside(insertMany(10, QStringLiteral("NoSuchTable")), &context, note),
             QString());
    // The ten inserts ahead of the failing delete are gone as well, so the count stays at 2000
    // instead of 2010.
    QCOMPARE(groups(*db).size(), 2000);
    QTRY_COMPARE(outcomes.size(), 2);
    QVERIFY2(outcomes.at(1).contains(QStringLiteral("NoSuchTable")), qPrintable(outcomes.at(1)));

    // Another program writes: refused at once, nothing runs, no outcome follows.
    QString error;
    const auto other = Database::open(db->path(), &error);
    QVERIFY2(other, qPrintable(error));
    // With a busy timeout of zero on both connections, a held lock is reported at once instead of
    // after a wait.
    other->setBusyTimeout(0);
    // BEGIN IMMEDIATE takes the write lock straight away, so the file counts as being written
    // although nothing has changed yet.
    QCOMPARE(other->execute(QStringLiteral("BEGIN IMMEDIATE")), QString());
    db->setBusyTimeout(0);
    bool ran = false;
    const QString refused = db->runAside(
        [&ran](Database&) {
            ran = true;
            return QString();
        },
        &context, note);
    // The refusal is the return value of runAside itself. Callers have to look at it, since the
    // callback stays silent in this case.
    QVERIFY(Database::isLockedError(refused));
    QCOMPARE(other->execute(QStringLiteral("ROLLBACK")), QString());
    // Runs the event loop for a moment, so that a job or an outcome arriving by mistake would be
    // seen by the two checks below.
    QTest::qWait(50);
    QVERIFY(!ran);
    QCOMPARE(outcomes.size(), 2);

    // The outcome of a write whose context is gone is dropped; the write still lands.
    auto gone = std::make_unique<QObject>();
    QCOMPARE(db->runAside(insertMany(5, {}), gone.get(), note), QString());
    // The context goes away before the event loop can deliver anything. The read that follows
    // still waits for the write and finds its rows: 2000 and 5 make 2005.
    gone.reset();
    QCOMPARE(groups(*db).size(), 2005);
    QTest::qWait(50);
    QCOMPARE(outcomes.size(), 2);
}

void TestDatabase::valuesAreBoundNeverSpliced() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    // Spliced into a statement, this text would close the string literal and start a second
    // command. Bound as a value, it is stored and found again as it stands.
    const QString hostile = QStringLiteral("x'); DROP TABLE TaskObject; --\"");
    TaskObject t;
    t.name = hostile;
    insertTaskObject(*db, t);
    const auto found = queryTaskObject(*db, "name == ?", {hostile});
    QVERIFY(found);
    QCOMPARE(found->size(), 1);
    QCOMPARE(found->first().name, hostile);
    QCOMPARE(db->update("TaskObject", {{"url", hostile}}, "key == ?", {t.key}), QString());
    QCOMPARE(storerows::count(*db, "TaskObject", "url == ?", {hostile}), 1);

    // Names that are not plain identifiers never reach SQLite.
    QVERIFY(!queryTaskObject(*db, {}, {}, "createDate; DROP TABLE x"));
    QCOMPARE(storerows::count(*db, "TaskObject; DROP TABLE TaskObject"), -1);
    // Column names cannot be bound the way values are, so they are checked as names. The error
    // text that comes back shows the call was refused.
    QVERIFY(!db->insert("TaskObject", {{"name) VALUES (1); --", 1}}).isEmpty());
    QVERIFY(!db->update("TaskObject", {{"name = 1 --", 1}}).isEmpty());
    // Placeholders and values must agree.
    QVERIFY(!queryTaskObject(*db, "key == ?", {}));
    // The one row is still there, so none of the refused calls changed the table. SQLite by itself
    // treats a placeholder without a value as NULL and simply finds nothing, which is why the
    // mismatch above has to be reported as an error.
    QCOMPARE(groups(*db).size(), 1);
}

void TestDatabase::catalogueUpdatesAndDeletes() {
    QTemporaryDir dir;
    auto db = openIn(dir);
    createAll(*db);
    const TaskObject a = group("a", 1, true, false);
    const TaskObject b = group("b", 2, false, true);
    insertTaskObject(*db, a);
    insertTaskObject(*db, b);
    // Choosing another current group: clear on every row, set on one.
    QCOMPARE(db->update("TaskObject", {{"isCurrent", 0}}), QString());
    // changes() counts the rows the update matched, not those whose value became different: b was
    // already 0 and is counted too.
    QCOMPARE(db->changes(), 2);
    QCOMPARE(db->update("TaskObject", {{"isCurrent", 1}}, "key == ?", {b.key}), QString());
    const auto current = queryTaskObject(*db, "isCurrent == 1");
    QVERIFY(current && current->size() == 1);
    QCOMPARE(current->first().name, QStringLiteral("b"));

    for (int i = 0; i < 3; ++i) {
        MaterialObject m;
        m.taskKey = a.key;
        // Checks the first and the third material, so the count below is 2 out of 3.
        m.isCheck = i != 1;
        insertMaterialObject(*db, m);
    }
    QCOMPARE(storerows::count(*db, "MaterialObject", "taskKey == ? AND isCheck == ?", {a.key, 1}),
             2);
    QCOMPARE(db->remove("MaterialObject", "taskKey == ?", {a.key}), QString());
    QCOMPARE(db->changes(), 3);
    QCOMPARE(db->remove("TaskObject", "key == ?", {a.key}), QString());
    QCOMPARE(groups(*db).size(), 1);
    // Without a condition, remove empties the table, just as the update above without one reached
    // both rows.
    QCOMPARE(db->remove("TaskObject"), QString());
    QCOMPARE(groups(*db).size(), 0);
}

void TestDatabase::firstStartCreatesOneGroup() {
    QTemporaryDir dir;
    LogCapture log;
    // The handle belongs to the global state and is not deleted here. It should not be used after
    // global::resetForTests().
    Database* db = global::openDataBaseIn(dir.path());
    QVERIFY(db);
    QVERIFY(QFile::exists(dir.filePath("sqlite.db")));
    QVERIFY(log.contains("sqlite数据库地址:" + dir.path() + "/sqlite.db"));
    // On a new file the tables are created without a single error line; a second start on the same
    // file does log some.
    QCOMPARE(log.count("错误"), 0);
    const auto list = groups(*db);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().name, QStringLiteral("window第一个任务组"));
    QVERIFY(list.first().isCurrent);
    QVERIFY(list.first().isHistory);
    QCOMPARE(storerows::count(*db, "MaterialObject"), 0);
    QCOMPARE(storerows::count(*db, "ClientObject"), 0);
}

void TestDatabase::secondStartOnlyLogsTheCreations() {
    QTemporaryDir dir;
    Database* first = global::openDataBaseIn(dir.path());
    QVERIFY(first);
    // Kept as text, because the handle it is read from is given up by the reset on the next line.
    const QString firstKey = groups(*first).first().key;
    global::resetForTests();

    LogCapture log;
    Database* db = global::openDataBaseIn(dir.path());
    QVERIFY(db);
    // Start-up tries to create the three tables each time, and on an existing file each attempt
    // logs that its table already exists. These three lines are expected and do not stop the
    // start; the unchanged key below shows that the first group was kept.
    QCOMPARE(log.count("错误:"), 3);
    QCOMPARE(log.count("already exists"), 3);
    const auto list = groups(*db);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().key, firstKey);
}

void TestDatabase::missingCurrentGroupIsCreated() {
    QTemporaryDir dir;
    {
        auto db = openIn(dir, "sqlite.db");
        createAll(*db);
        // The only group is shown but not current. The enclosing block drops this handle before
        // start-up opens the same file.
        insertTaskObject(*db, group("old", 100, false, true));
    }
    Database* db = global::openDataBaseIn(dir.path());
    QVERIFY(db);
    const auto list = groups(*db);
    QCOMPARE(list.size(), 2);
    const auto current = queryTaskObject(*db, "isCurrent == 1");
    // Start-up adds a new group to be the current one; it does not promote the existing group.
    QCOMPARE(current->size(), 1);
    QCOMPARE(current->first().name, QStringLiteral("window第一个任务组"));
    // The new group carries the shown flag as well; the old one keeps its own.
    QCOMPARE(storerows::count(*db, "TaskObject", "isHistory == 1"), 2);
}

void TestDatabase::missingShownGroupGoesToNewest() {
    QTemporaryDir dir;
    // The newest group, dated 3, is stored between the other two, so picking the first or the last
    // row of the table would choose the wrong one.
    const TaskObject older = group("older", -5, true, false);
    const TaskObject newest = group("newest", 3, false, false);
    const TaskObject middle = group("middle", 1, false, false);
    {
        auto db = openIn(dir, "sqlite.db");
        createAll(*db);
        for (const auto& g : {older, newest, middle}) insertTaskObject(*db, g);
    }
    Database* db = global::openDataBaseIn(dir.path());
    QVERIFY(db);
    const auto shown = queryTaskObject(*db, "isHistory == 1");
    // Exactly one group receives the missing flag, and no group is added, because a current one
    // already exists.
    QCOMPARE(shown->size(), 1);
    QCOMPARE(shown->first().key, newest.key);
    QCOMPARE(groups(*db).size(), 3);
}

void TestDatabase::failedFirstGroupLeavesDbUnset() {
    QTemporaryDir dir;
    {
        // A table of an unknown layout: the first group cannot be inserted.
        auto db = openIn(dir, "sqlite.db");
        // The table has the columns for the flags and the date but none for key or name, so
        // inserting a full group record has to fail.
        QCOMPARE(db->execute("CREATE TABLE TaskObject (id INTEGER PRIMARY KEY, isCurrent INTEGER, "
                             "isHistory INTEGER, createDate INTEGER)"),
                 QString());
    }
    LogCapture log;
    QVERIFY(!global::openDataBaseIn(dir.path()));
    QVERIFY(log.contains("错误insert---:"));
}

void TestDatabase::unreadableFilesLeaveDbUnset_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("directory");
    QTest::newRow("garbage") << QByteArray(4096, 'x') << false;
    // The length is given because the text contains zero bytes: without it, QByteArray would stop
    // at the first one, after 15 characters. The 19 bytes are far fewer than the 100 of a complete
    // SQLite header.
    QTest::newRow("truncated header") << QByteArray("SQLite format 3\0\x10\0", 19) << false;
    // The content is not used in this case; the test makes a directory under the name of the
    // database.
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void TestDatabase::unreadableFilesLeaveDbUnset() {
    QFETCH(QByteArray, content);
    QFETCH(bool, directory);
    QTemporaryDir dir;
    if (directory) {
        QVERIFY(QDir(dir.path()).mkdir("sqlite.db"));
    } else {
        QFile f(dir.filePath("sqlite.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file object goes out of scope at the end of this block, which flushes and closes it,
        // so start-up finds the bytes on disk.
        f.write(content);
    }
    LogCapture log;
    QVERIFY(!global::openDataBaseIn(dir.path()));
    QVERIFY(log.contains("错误:"));
    QVERIFY(!global::db);
}

// The statements made from the column tables are, to the byte, those that earlier
// versions stored in every user's database file.
void TestDatabase::createStatementsAreTheStoredText() {
    QCOMPARE(tables::kCreateTaskObject,
             QStringLiteral(
                 "CREATE TABLE TaskObject (id INTEGER PRIMARY KEY, key TEXT, objectId TEXT, "
                 "name TEXT, name_low TEXT, homeUrl TEXT, endStr TEXT, groupName TEXT, tag TEXT, "
                 "category TEXT, error TEXT, imageUrl TEXT, url TEXT, path TEXT, isShow INTEGER, "
                 "isDownload INTEGER, isHistory INTEGER, isCheck INTEGER, isCurrent INTEGER, "
                 "isFront INTEGER, isCopy INTEGER, isSelf INTEGER, isBuy INTEGER, "
                 "isVideo INTEGER, isFavorites INTEGER, sort INTEGER, createDate INTEGER, "
                 "downloadDate INTEGER, favoritesDate INTEGER)"));
    QCOMPARE(tables::kCreateMaterialObject,
             QStringLiteral(
                 "CREATE TABLE MaterialObject (id INTEGER PRIMARY KEY, key TEXT, taskKey TEXT, "
                 "objectId TEXT, name TEXT, name_low TEXT, homeUrl TEXT, endStr TEXT, "
                 "groupName TEXT, tag TEXT, category TEXT, error TEXT, imageUrl TEXT, "
                 "imagePath TEXT, url TEXT, path TEXT, isShow INTEGER, isDownload INTEGER, "
                 "isHistory INTEGER, isCheck INTEGER, isCurrent INTEGER, isFront INTEGER, "
                 "isCopy INTEGER, isSelf INTEGER, isBuy INTEGER, isVideo INTEGER, "
                 "isFavorites INTEGER, sort INTEGER, createDate INTEGER, downloadDate INTEGER, "
                 "favoritesDate INTEGER)"));
    QCOMPARE(tables::kCreateClientObject,
             QStringLiteral("CREATE TABLE ClientObject (id INTEGER PRIMARY KEY, key TEXT, "
                            "name TEXT, endStr TEXT, imageUrl TEXT, url TEXT, path TEXT, "
                            "createDate INTEGER)"));
    QTemporaryDir dir;
    auto db = withTables(dir);
    // SQLite keeps the text of a CREATE TABLE in sqlite_master. Looking for an equal text there
    // also covers spacing and column order: one different character would give a count of 0.
    for (const QString& sql :
         {tables::kCreateTaskObject, tables::kCreateMaterialObject, tables::kCreateClientObject})
        QCOMPARE(storerows::count(*db, "sqlite_master", "sql == ?", {sql}), 1);
}

void TestDatabase::writesReportTheirOutcome() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    TaskObject t;
    MaterialObject m;
    ClientObject c;
    // A marker value: successful inserts leave the caller's error text untouched, so an old
    // message stays there. Callers have to go by the returned bool and not by whether the text is
    // empty.
    QString error = "unchanged";
    QVERIFY(insertTaskObject(*db, t, &error));
    QVERIFY(insertMaterialObject(*db, m, &error));
    QVERIFY(insertClientObject(*db, c, &error));
    QCOMPARE(error, QStringLiteral("unchanged"));

    // The same key twice is refused once the table asks for unique keys.
    QCOMPARE(db->execute("CREATE UNIQUE INDEX k1 ON TaskObject (key)"), QString());
    // The tables themselves accept the same key twice. The indexes are added after the first
    // inserts so that repeating the same records becomes an error.
    QCOMPARE(db->execute("CREATE UNIQUE INDEX k2 ON MaterialObject (key)"), QString());
    QCOMPARE(db->execute("CREATE UNIQUE INDEX k3 ON ClientObject (key)"), QString());
    LogCapture log;
    QVERIFY(!insertTaskObject(*db, t, &error));
    QVERIFY2(error.contains("UNIQUE"), qPrintable(error));
    // The error argument may be left out. The reason still reaches the log, so all three refusals
    // are counted below.
    QVERIFY(!insertMaterialObject(*db, m));
    QVERIFY(!insertClientObject(*db, c));
    QCOMPARE(log.count("错误insert---:"), 3);
    QCOMPARE(storerows::count(*db, "TaskObject"), 1);
}

void TestDatabase::updatesNameColumnsByField() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    const TaskObject a = group("a", 1, true, false), b = group("b", 2, false, false);
    QVERIFY(insertTaskObject(*db, a) && insertTaskObject(*db, b));
    // Without a condition this clears the flag on both groups. Together with the next call, which
    // sets it on one key, it leaves b as the only current group.
    QVERIFY(updateTaskObject(*db, {{&TaskObject::isCurrent, false}}));
    QVERIFY(updateTaskObject(*db,
                             {{&TaskObject::isCurrent, true},
                              {&TaskObject::imageUrl, QStringLiteral("http://cover")},
                              {&TaskObject::createDate, qint64(-7)}},
                             "key == ?", {b.key}));
    // b was created with date 2 and would come after a, but the update moved it to -7, so it is
    // now first in ascending order.
    const auto list = groups(*db, "createDate ASC");
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].key, b.key);
    QVERIFY(list[0].isCurrent);
    QCOMPARE(list[0].imageUrl, QStringLiteral("http://cover"));
    QCOMPARE(list[0].createDate, qint64(-7));
    QVERIFY(!list[1].isCurrent);
    QCOMPARE(list[1].imageUrl, QString());

    MaterialObject m;
    insertMaterialObject(*db, m);
    QVERIFY(updateMaterialObject(*db, {{&MaterialObject::path, QStringLiteral("/v.mp4")}},
                                 "key == ?", {m.key}));
    QCOMPARE(queryMaterialObject(*db)->first().path, QStringLiteral("/v.mp4"));
    ClientObject c;
    insertClientObject(*db, c);
    QVERIFY(updateClientObject(*db, {{&ClientObject::path, QStringLiteral("/a.apk")}}));
    QCOMPARE(queryClientObject(*db)->first().path, QStringLiteral("/a.apk"));

    QString error;
    // The condition is not valid SQL. The update reports this through its result and the error
    // text.
    QVERIFY(!updateTaskObject(*db, {{&TaskObject::name, QStringLiteral("x")}}, "nonsense ==", {},
                              &error));
    QVERIFY(!error.isEmpty());
}

// The stored values are text because several of them do not fit into a qint64 at all. 9e999 is too
// large for a double as well, and SQLite takes it as infinity.
void TestDatabase::outOfRangeNumbersAreClamped_data() {
    QTest::addColumn<QString>("stored");  // an SQL literal another program wrote
    QTest::addColumn<qint64>("expected");
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    QTest::newRow("1e300") << "1e300" << kMax;
    QTest::newRow("-1e300") << "-1e300" << kMin;
    QTest::newRow("infinity") << "9e999" << kMax;
    QTest::newRow("-infinity") << "-9e999" << kMin;
    // 2^63 is one more than the largest qint64, 9223372036854775807, so it is lowered to that.
    // -2^63 in the next row is exactly the smallest qint64.
    QTest::newRow("2^63") << "9223372036854775808.0" << kMax;
    QTest::newRow("-2^63") << "-9223372036854775808.0" << kMin;
    QTest::newRow("fraction") << "1700000000000.75" << qint64(1700000000000);
    QTest::newRow("largest integer") << "9223372036854775807" << kMax;
}

void TestDatabase::outOfRangeNumbersAreClamped() {
    QFETCH(QString, stored);
    QFETCH(qint64, expected);
    QTemporaryDir dir;
    auto db = withTables(dir);
    MaterialObject m;
    insertMaterialObject(*db, m);
    ClientObject c;
    insertClientObject(*db, c);
    // The number is put into the statement as text so that SQLite parses the literal itself; a
    // bound value would first have to fit a C++ type. On reading, the range has to be checked
    // before the conversion, because turning an out-of-range double into an integer is undefined
    // in C++.
    QCOMPARE(db->execute("UPDATE MaterialObject SET createDate = " + stored + ", sort = " + stored),
             QString());
    QCOMPARE(db->execute("UPDATE ClientObject SET createDate = " + stored), QString());
    const auto materials = queryMaterialObject(*db);
    QVERIFY(materials);
    QCOMPARE(materials->first().createDate, expected);
    QCOMPARE(materials->first().sort, expected);
    QCOMPARE(queryClientObject(*db)->first().createDate, expected);
}

void TestDatabase::readOnlyFileSaysSo_data() {
    QTest::addColumn<bool>("byPermission");
    QTest::newRow("opened read-only") << false;
    QTest::newRow("file without write permission") << true;
}

// A database file that can only be read: start-up still publishes it, says so in the
// log and the status bar, and every write is refused by SQLite with a clear reason.
void TestDatabase::readOnlyFileSaysSo() {
    // Covers two ways to a read-only database: the caller asks for it, or the caller asks for a
    // writable one and the file's permissions do not allow it.
    QFETCH(bool, byPermission);
    if (byPermission && ::geteuid() == 0)
        QSKIP("root writes to any file: the permission cannot make it read-only");
    QTemporaryDir dir;
    // A normal first start creates the tables and the first group. The reset then gives that
    // handle up, so the second start opens the file anew.
    QVERIFY(global::openDataBaseIn(dir.path()));
    global::resetForTests();
    const QString path = dir.filePath("sqlite.db");
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (byPermission) {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        // The folder loses its write permission too, as SQLite creates its journal files next to
        // the database.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }

    LogCapture log;
    QStringList status;
    global::setStatusBarSink([&](const QString& t) { status << t; });
    // The second argument asks for a read-only handle. In the permission case it is false, so
    // start-up has to find out from the file.
    Database* db = global::openDataBaseIn(dir.path(), !byPermission);
    // The sink refers to the local `status`, so it is taken away before the first check that could
    // leave the function early.
    global::setStatusBarSink(nullptr);
    // The permissions come back before any check as well; otherwise a failing one would leave a
    // folder that QTemporaryDir cannot empty. The handle opened above stays read-only even so.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(db);
    QVERIFY(db->isReadOnly());
    const QString text = "数据库为只读,无法保存:" + path;
    QVERIFY(log.contains(text));
    QCOMPARE(status, QStringList{text});
    QCOMPARE(groups(*db).size(), 1);

    QString error;
    QVERIFY(!insertTaskObject(*db, TaskObject(), &error));
    QCOMPARE(error, QStringLiteral("数据库为只读"));
    QVERIFY(!updateTaskObject(*db, {{&TaskObject::name, QStringLiteral("x")}}, {}, {}, &error));
    QVERIFY(log.contains("错误insert---:数据库为只读"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compares the whole file with its bytes from before the second start, so neither that start
    // nor the two refused writes left a trace.
    QVERIFY(f.readAll() == before);
}

// SQLite's own disk-full refusal, met on a real file whose size limit is reached.
void TestDatabase::fullDiskSaysSo() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    // SQLite does not set this limit below the current size of the file, so asking for 1 means
    // that the database may not grow by another page.
    QCOMPARE(db->execute("PRAGMA max_page_count = 1"), QString());  // no larger than now
    MaterialObject m;
    // 200000 characters of three UTF-8 bytes each make 600000 bytes, far more than the free room
    // in the pages the file already has.
    m.name = QString(200000, u'长');
    LogCapture log;
    QString error;
    QVERIFY(!insertMaterialObject(*db, m, &error));
    QCOMPARE(error, QStringLiteral("磁盘空间不足"));
    QVERIFY(log.contains("错误insert---:磁盘空间不足"));
    QCOMPARE(storerows::count(*db, "MaterialObject"), 0);
}

// Each change of several rows either happens whole or not at all: a trigger lets
// `allowed` writes of one kind through and fails the next; afterwards the tables hold
// exactly what they held before. Without the trigger the same call succeeds and
// changes them.
void TestDatabase::multiRowChangesAreAllOrNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    // Counts rows, not statements, since an SQLite trigger runs once for each affected row. With
    // 2, the third row touched by the given kind of write is the one that fails.
    QTest::addColumn<int>("allowed");
    QTest::newRow("current group") << "setCurrentGroup"
                                   << "TaskObject"
                                   << "UPDATE" << 1;
    QTest::newRow("shown group and cover") << "setShownGroupWithCover"
                                           << "TaskObject"
                                           << "UPDATE" << 1;
    // Group A has three materials, so with two updates let through the last one fails while the
    // others are already changed.
    QTest::newRow("select all") << "selectAll"
                                << "MaterialObject"
                                << "UPDATE" << 2;
    QTest::newRow("reverse") << "reverse"
                             << "MaterialObject"
                             << "UPDATE" << 2;
    QTest::newRow("delete group: a material") << "deleteGroupWithMaterials"
                                              << "MaterialObject"
                                              << "DELETE" << 2;
    QTest::newRow("delete group: the group") << "deleteGroupWithMaterials"
                                             << "TaskObject"
                                             << "DELETE" << 0;
    // A holds both flags, so deleting it also means giving them to another group. This row makes
    // that update fail.
    QTest::newRow("delete group: flags") << "deleteGroupWithMaterials"
                                         << "TaskObject"
                                         << "UPDATE" << 0;
    QTest::newRow("clear all") << "deleteAllGroupsAndMaterials"
                               << "MaterialObject"
                               << "DELETE" << 2;
    // The test offers four entries, so the third insert fails with two already in the table.
    QTest::newRow("fill clients") << "fillIfEmpty"
                                  << "ClientObject"
                                  << "INSERT" << 2;
    QTest::newRow("extracted material after the group's cover") << "addExtracted"
                                                                << "MaterialObject"
                                                                << "INSERT" << 0;
    QTest::newRow("extracted material: the group's cover") << "addExtracted"
                                                           << "TaskObject"
                                                           << "UPDATE" << 0;
}

void TestDatabase::multiRowChangesAreAllOrNothing() {
    QFETCH(QString, operation);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(int, allowed);
    QTemporaryDir dir;
    auto db = withTables(dir);
    QVERIFY(db);
    Sample sample;
    QVERIFY(sample.storeIn(*db));
    const QList<ClientObject> entries(4);
    MaterialObject extracted;
    extracted.taskKey = sample.b.key;
    extracted.imageUrl = QStringLiteral("https://img.example.com/new.jpg");

    // Brings operations with different results to one form, true or false with a reason:
    // deleteGroupWithMaterials returns an optional, and deleteAllGroupsAndMaterials returns the
    // error text itself. The same call is made twice, first with the failing trigger and then
    // without it.
    const auto run = [&](QString* error) -> bool {
        if (operation == "setCurrentGroup")
            return taskGroups::setCurrentGroup(*db, sample.b.key, error);
        if (operation == "setShownGroupWithCover")
            return taskGroups::setShownGroupWithCover(*db, sample.b.key, QStringLiteral("c.jpg"),
                                                      error);
        if (operation == "selectAll") return materials::selectAll(*db, sample.a.key, true, error);
        if (operation == "reverse") return materials::reverse(*db, sample.a.key, error);
        if (operation == "deleteGroupWithMaterials")
            return taskGroups::deleteGroupWithMaterials(*db, sample.a.key, error).has_value();
        if (operation == "deleteAllGroupsAndMaterials")
            return (*error = taskGroups::deleteAllGroupsAndMaterials(*db)).isEmpty();
        if (operation == "fillIfEmpty") return clients::fillIfEmpty(*db, entries, error);
        if (operation == "addExtracted") return materials::addExtracted(*db, extracted, error);
        qFatal("unknown operation");
        return false;
    };

    // The writes of the kind are counted; the one after `allowed` fails.
    const QStringList setup{
        "CREATE TABLE writes (n INTEGER)",
        "INSERT INTO writes VALUES (0)",
        QStringLiteral(
            "CREATE TRIGGER count_writes AFTER %1 ON %2 BEGIN UPDATE writes SET n = n + 1; END")
            .arg(event, table),
        QStringLiteral(
            "CREATE TRIGGER fail_write BEFORE %1 ON %2 WHEN (SELECT n FROM writes) >= %3 "
            "BEGIN SELECT RAISE(ABORT, 'write refused'); END")
            .arg(event, table)
            .arg(allowed),
    };
    // The order matters, as the counter row has to exist before a trigger counts in it. With 2
    // allowed, the counter goes from 0 to 1 to 2, and the next write finds 2 >= 2 and is aborted.
    // RAISE(ABORT) undoes only the statement it stops; undoing the earlier statements of the
    // operation takes a rollback of the whole transaction.
    for (const QString& sql : setup) QCOMPARE(db->execute(sql), QString());
    // Taken once the triggers are in place, so it differs from the later snapshot only by what the
    // operation itself did.
    const QList<QStringList> before = snapshot(*db);

    QString error;
    QVERIFY(!run(&error));
    QVERIFY2(error.contains("write refused"), qPrintable(error));
    QCOMPARE(snapshot(*db), before);
    QCOMPARE(storerows::count(*db, "writes", "n == 0"), 1);  // the counted writes were undone too

    QCOMPARE(db->execute("DROP TRIGGER fail_write"), QString());
    // Shows that the failure came from the trigger alone, and that the connection can start new
    // work after the rollback. The counting trigger is still there but refuses nothing.
    QVERIFY2(run(&error), qPrintable(error));
    QVERIFY(snapshot(*db) != before);
}

// The extraction's store: the material joins its group and the group shows its cover;
// a group deleted meanwhile takes no cover and the material is kept all the same.
void TestDatabase::extractedMaterialCoversItsGroup() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    Sample sample;
    QVERIFY(sample.storeIn(*db));
    MaterialObject m;
    m.taskKey = sample.b.key;
    m.name = QStringLiteral("新素材");
    m.imageUrl = QStringLiteral("https://img.example.com/b.jpg");
    QString error;
    QVERIFY2(materials::addExtracted(*db, m, &error), qPrintable(error));
    QCOMPARE(taskGroups::groupByKey(*db, sample.b.key)->imageUrl, m.imageUrl);
    // Only the group named by the material's taskKey gets the new cover.
    QCOMPARE(taskGroups::groupByKey(*db, sample.a.key)->imageUrl, sample.a.imageUrl);
    QCOMPARE(materials::materialByKey(*db, m.key)->taskKey, sample.b.key);

    MaterialObject orphan;
    // No group has this key, which stands for a group deleted while the extraction was running.
    // The cover then has no row to go to, and the call still succeeds.
    orphan.taskKey = QStringLiteral("gone");
    orphan.imageUrl = QStringLiteral("https://img.example.com/o.jpg");
    QVERIFY2(materials::addExtracted(*db, orphan, &error), qPrintable(error));
    QVERIFY(materials::materialByKey(*db, orphan.key));
    QCOMPARE(storerows::count(*db, "TaskObject", "imageUrl == 'https://img.example.com/o.jpg'"), 0);
}

void TestDatabase::groupOperationsMoveTheFlags() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    Sample sample;
    QVERIFY(sample.storeIn(*db));
    QString error;

    QVERIFY(taskGroups::setShownGroupWithCover(*db, sample.b.key, QStringLiteral("c.jpg"), &error));
    const auto shown = taskGroups::shownGroup(*db);
    QVERIFY(shown);
    QCOMPARE(shown->key, sample.b.key);
    QCOMPARE(shown->imageUrl, QStringLiteral("c.jpg"));
    // Setting the flag on B also took it from A; two shown groups would give 2 here.
    QCOMPARE(storerows::count(*db, "TaskObject", "isHistory == 1"), 1);
    QCOMPARE(taskGroups::currentGroup(*db)->key, sample.a.key);  // the other flag stays

    // An unknown key changes nothing.
    const QList<QStringList> before = snapshot(*db);
    // The group is named by a key that does not exist, so the operation must fail without having
    // cleared the flag of the present current group.
    QVERIFY(!taskGroups::setCurrentGroup(*db, QStringLiteral("nope"), &error));
    QCOMPARE(error, QStringLiteral("任务组不存在"));
    QCOMPARE(snapshot(*db), before);

    // Lookups: newest first; a missing key is nothing without an error.
    const auto all = taskGroups::allGroups(*db);
    QVERIFY(all);
    QCOMPARE(all->size(), 2);
    QCOMPARE(all->first().key, sample.b.key);
    QVERIFY(!taskGroups::groupByKey(*db, QStringLiteral("nope"), &error));
    // The text still held the message of the failed call above, so the lookup itself emptied it.
    // An empty result with an empty error means "not there"; an empty result with a text means
    // that the read failed.
    QCOMPARE(error, QString());
    const auto created = taskGroups::createGroup(*db, QStringLiteral("丙"), &error);
    QVERIFY(created);
    const auto stored = taskGroups::groupByKey(*db, created->key, &error);
    QVERIFY(stored);
    QCOMPARE(stored->name_low, QStringLiteral("丙"));
    // A new group takes neither flag, so creating one changes neither the current group nor the
    // shown one.
    QVERIFY(!stored->isCurrent && !stored->isHistory);
    // A read that fails says why.
    QCOMPARE(db->update("TaskObject", {{"name", QVariant()}}), QString());
    QVERIFY(!taskGroups::groupByKey(*db, created->key, &error));
    QVERIFY2(error.contains("name"), qPrintable(error));
}

void TestDatabase::reverseAndSelectAllServeThePage() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    Sample sample;
    QVERIFY(sample.storeIn(*db));
    const QString a = sample.a.key;
    const QString b = sample.b.key;
    const QStringList newestFirst{"a3", "a2", "a1"};
    QCOMPARE(names(*materials::materialsOf(*db, a)), newestFirst);

    QVERIFY(materials::reverse(*db, a));
    // Reversing turns the newest-first order round, and doing it a second time gives the first
    // order back.
    QCOMPARE(names(*materials::materialsOf(*db, a)), (QStringList{"a1", "a2", "a3"}));
    QVERIFY(materials::reverse(*db, a));
    QCOMPARE(names(*materials::materialsOf(*db, a)), newestFirst);
    // The reversal is limited to one group: b1 still has the creation time it was stored with.
    QCOMPARE(materials::materialsOf(*db, b)->first().createDate, sample.b1.createDate);

    QVERIFY(materials::selectAll(*db, a, true));
    QCOMPARE(names(*materials::checkedOf(*db, a)).size(), 3);
    QCOMPARE(materials::checkedOf(*db, b)->size(), 0);  // another group keeps its choice
    QVERIFY(materials::setChecked(*db, sample.inA.at(1).key, false));
    // checkedOf lists the oldest first, the other way round from materialsOf, which would give a3
    // before a1. a2 is missing because its mark was just taken away.
    QCOMPARE(names(*materials::checkedOf(*db, a)), (QStringList{"a1", "a3"}));
    QVERIFY(materials::selectAll(*db, a, false));
    QCOMPARE(materials::checkedOf(*db, a)->size(), 0);

    QVERIFY(materials::updateAddresses(*db, sample.b1.key, "i.jpg", "v.mp4"));
    QVERIFY(materials::setPath(*db, sample.b1.key, "/d/v.mp4"));
    QVERIFY(materials::setImagePath(*db, sample.b1.key, "/d/i.jpg"));
    const auto b1 = materials::materialByKey(*db, sample.b1.key);
    QVERIFY(b1);
    QCOMPARE((QStringList{b1->imageUrl, b1->url, b1->path, b1->imagePath}),
             (QStringList{"i.jpg", "v.mp4", "/d/v.mp4", "/d/i.jpg"}));
    // Only b1 has any paths, so the materials with empty ones add nothing to the list. Its image
    // comes before its video.
    QCOMPARE(materials::downloadedFiles(*db), (QStringList{"/d/i.jpg", "/d/v.mp4"}));
}

void TestDatabase::deletedMaterialComesBackOnlyToItsGroup() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    Sample sample;
    QVERIFY(sample.storeIn(*db));
    // Read back from the table instead of taken from the sample, so that the record holds what was
    // really stored before it is removed.
    const MaterialObject a1 = *materials::materialByKey(*db, sample.inA.first().key);
    QVERIFY(materials::removeMaterial(*db, a1.key));
    QString error;
    QVERIFY(!materials::materialByKey(*db, a1.key, &error));
    QCOMPARE(error, QString());
    QCOMPARE(materials::restoreMaterial(*db, a1), materials::Restore::Restored);
    // Comparing the rows checks all the values in them at once: the material returns under its old
    // key with its old contents, not as a new record.
    QCOMPARE(materials::materialByKey(*db, a1.key)->toRow(), a1.toRow());

    QVERIFY(taskGroups::deleteGroupWithMaterials(*db, sample.b.key));
    // b1 went away together with its group. Restoring it is refused with a result of its own, so
    // that no material is put back without a group to show it.
    QCOMPARE(materials::restoreMaterial(*db, sample.b1), materials::Restore::GroupGone);
    QVERIFY(!materials::materialByKey(*db, sample.b1.key));
}

void TestDatabase::clientsAreFilledOnceInOrder() {
    QTemporaryDir dir;
    auto db = withTables(dir);
    QList<ClientObject> entries;
    // Listed with the dates 3, 1, 2, so the expected order Mac, 安卓, Windows can come only from
    // sorting by createDate.
    for (const auto& [name, created] : {std::pair{"Windows", 3}, {"Mac", 1}, {"安卓", 2}}) {
        ClientObject c;
        c.name = QString::fromUtf8(name);
        c.createDate = created;
        entries << c;
    }
    QVERIFY(clients::fillIfEmpty(*db, entries));
    QVERIFY(clients::fillIfEmpty(*db, {ClientObject()}));  // a table that holds entries stays
    const auto stored = clients::clientsInOrder(*db);
    QVERIFY(stored);
    QStringList order;
    for (const ClientObject& c : *stored) order << c.name;
    QCOMPARE(order, (QStringList{"Mac", "安卓", "Windows"}));
    // The first entry is Windows with date 3, which is the last one in the sorted list. That is
    // why the path is looked up at the end.
    QVERIFY(clients::setPath(*db, entries.first().key, "/d/a.msi"));
    QCOMPARE(clients::clientsInOrder(*db)->last().path, QStringLiteral("/d/a.msi"));
}

// The .moc file included after this line is needed because the class with Q_OBJECT is defined in a
// source file and not in a header.
VIDRAKE_TEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
