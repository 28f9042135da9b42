#include <QtTest>

#include <QTemporaryDir>

#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialListing.h"
#include "core/store/materials.h"
#include "support/StoreRows.h"

namespace {

struct Row {
    QString key;
    QString name;
    qint64 createDate = 0;
    bool isCheck = false;
    bool operator==(const Row&) const = default;
};

QList<Row> rowsOf(const QList<MaterialObject>& list) {
    QList<Row> rows;
    for (const MaterialObject& m : list) rows << Row{m.key, m.name, m.createDate, m.isCheck};
    return rows;
}

QList<Row> stored(Database& db, const QString& group) {
    return rowsOf(materials::materialsOf(db, group).value_or(QList<MaterialObject>()));
}

qsizetype rowsRead(const MaterialListing& l) {
    qsizetype n = 0;
    for (qsizetype r = 0; r < l.size(); ++r) n += l.isRead(r) ? 1 : 0;
    return n;
}

char* toString(const Row& r) {
    return QTest::toString(
        QStringLiteral("%1 %2 %3 %4").arg(r.key, r.name).arg(r.createDate).arg(r.isCheck));
}

}  // namespace

class TestListing : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    TaskObject shown{FromRow{}};
    TaskObject other{FromRow{}};
    static constexpr int kCount = 1000;

private slots:
    // A group of 1 000 whose dates come in runs of equal ones, stored in another order
    // than their dates, beside another group.
    void init() {
        QString error;
        QFile::remove(dir.filePath("t.db"));
        db = Database::open(dir.filePath("t.db"), &error);
        QVERIFY2(db, qPrintable(error));
        createTaskObjectTable(*db);
        createMaterialObjectTable(*db);
        createClientObjectTable(*db);
        createIndexes(*db);
        shown = storerows::addGroup(*db, QStringLiteral("甲"), 2000, true);
        other = storerows::addGroup(*db, QStringLiteral("乙"), 1000);
        QCOMPARE(db->transaction([&] {
            for (int i = 0; i < kCount; ++i)
                storerows::addMaterial(*db,
                                       storerows::newMaterial(shown, QStringLiteral("甲%1").arg(i),
                                                              ((i * 7) % kCount / 3) * 10 - 100));
            for (int i = 0; i < 5; ++i)
                storerows::addMaterial(
                    *db, storerows::newMaterial(other, QStringLiteral("乙%1").arg(i), 5));
            return QString();
        }),
                 QString());
    }

    void readsTheOrderThenOnlyTheChunksAskedFor();
    void mirrorsTheStoresWrites();
    void copiesChangeApart();
    void aRowGoneMeanwhileIsAnEmptyRecord();
    void givenRecordsAreHeldWhole();
};

// The order is the store's; rows are made into records only a chunk at a time, when a
// row of the chunk is asked for; every row read is the stored one.
void TestListing::readsTheOrderThenOnlyTheChunksAskedFor() {
    QString error;
    const auto listing = MaterialListing::ofGroup(*db, shown.key, &error);
    QVERIFY2(listing, qPrintable(error));
    QCOMPARE(listing->size(), kCount);
    QCOMPARE(rowsRead(*listing), 0);
    const QList<MaterialObject> fresh = *materials::materialsOf(*db, shown.key);
    for (qsizetype r = 0; r < kCount; ++r) QCOMPARE(listing->idAt(r), *fresh.at(r).id);

    const qsizetype asked = 500;
    QCOMPARE(listing->at(asked).key, fresh.at(asked).key);
    const qsizetype from = asked - asked % MaterialListing::kChunk;
    QCOMPARE(rowsRead(*listing), MaterialListing::kChunk);
    QVERIFY(listing->isRead(from) && listing->isRead(from + MaterialListing::kChunk - 1));
    QVERIFY(!listing->isRead(from - 1) && !listing->isRead(from + MaterialListing::kChunk));
    QCOMPARE(listing->rowOfKey(fresh.at(from).key), from);
    QCOMPARE(listing->rowOfKey(fresh.at(0).key), -1);  // not read: not looked at

    QCOMPARE(rowsOf(listing->toList()), rowsOf(fresh));
    QCOMPARE(listing->last().key, fresh.last().key);

    // A group that does not exist lists nothing; a table that cannot be read says why.
    QCOMPARE(MaterialListing::ofGroup(*db, QStringLiteral("none"))->size(), 0);
    QCOMPARE(db->execute(QStringLiteral("ALTER TABLE MaterialObject RENAME TO Gone")), QString());
    QVERIFY(!MaterialListing::ofGroup(*db, shown.key, &error));
    QVERIFY(!error.isEmpty());
}

// Select-all and reverse done by the store and mirrored on the rows read give what a
// fresh read gives: ties in createDate included, whichever rows were read.
void TestListing::mirrorsTheStoresWrites() {
    for (const qsizetype readFirst : {qsizetype(0), qsizetype(300), qsizetype(kCount - 1)}) {
        auto listing = *MaterialListing::ofGroup(*db, shown.key);
        listing.at(readFirst);
        listing.at(MaterialListing::kChunk * 3);

        QVERIFY(materials::selectAll(*db, shown.key, true));
        listing.setChecked(true);
        QVERIFY(materials::reverse(*db, shown.key));
        listing.reverse();
        QCOMPARE(rowsOf(listing.toList()), stored(*db, shown.key));
        const auto fresh = *MaterialListing::ofGroup(*db, shown.key);
        QVERIFY(listing.sameRows(fresh));

        QVERIFY(materials::reverse(*db, shown.key));
        listing.reverse();
        QVERIFY(materials::selectAll(*db, shown.key, false));
        listing.setChecked(false);
        QCOMPARE(rowsOf(listing.toList()), stored(*db, shown.key));
    }
    // The other group was never touched.
    for (const Row& r : stored(*db, other.key)) QVERIFY(!r.isCheck && r.createDate == 5);
}

// A change through one copy leaves the others as they were; rows read through one
// are read for all that share them.
void TestListing::copiesChangeApart() {
    const auto original = *MaterialListing::ofGroup(*db, shown.key);
    MaterialListing copy = original;
    QVERIFY(copy.sameRows(original));
    copy.at(0);
    QVERIFY(original.isRead(0));

    const MaterialObject first = original.at(0);
    copy.setChecked(true);
    QVERIFY(copy.at(0).isCheck);
    QVERIFY(!original.at(0).isCheck);

    MaterialObject renamed = first;
    renamed.name = QStringLiteral("改名");
    copy.replace(0, renamed);
    QCOMPARE(copy.at(0).name, renamed.name);
    QCOMPARE(original.at(0).name, first.name);

    copy.removeAt(0);
    QCOMPARE(copy.size(), kCount - 1);
    QCOMPARE(original.size(), kCount);
    QVERIFY(!copy.sameRows(original));
    QCOMPARE(copy.at(0).key, original.at(1).key);

    copy.reverse();
    QCOMPARE(original.at(0).key, first.key);
    QCOMPARE(copy.last().createDate, -original.at(1).createDate);
}

// A material deleted by another program after the order was read: its row is an empty
// record with its id, the rows around it are read as stored.
void TestListing::aRowGoneMeanwhileIsAnEmptyRecord() {
    const auto listing = *MaterialListing::ofGroup(*db, shown.key);
    const QList<MaterialObject> fresh = *materials::materialsOf(*db, shown.key);
    QString error;
    auto elsewhere = Database::open(dir.filePath("t.db"), &error);
    QVERIFY2(elsewhere, qPrintable(error));
    QVERIFY(materials::removeMaterial(*elsewhere, fresh.at(3).key));
    QCOMPARE(listing.at(3).key, QString());
    QCOMPARE(listing.idAt(3), *fresh.at(3).id);
    QCOMPARE(listing.at(2).key, fresh.at(2).key);
    QCOMPARE(listing.at(4).key, fresh.at(4).key);

    // Once the connection is closed, rows not read yet are empty records too.
    QVERIFY(!listing.isRead(MaterialListing::kChunk));
    db.reset();
    QCOMPARE(listing.at(MaterialListing::kChunk).key, QString());
    QCOMPARE(listing.at(2).key, fresh.at(2).key);
}

// Records given (search hits) are held whole, in the order given; records without an
// id are told apart by their keys.
void TestListing::givenRecordsAreHeldWhole() {
    QList<MaterialObject> hits = materials::materialsOf(*db, other.key)->mid(0, 3);
    const MaterialListing listing(hits);
    QCOMPARE(listing.size(), 3);
    for (qsizetype r = 0; r < 3; ++r) {
        QVERIFY(listing.isRead(r));
        QCOMPARE(listing.at(r).key, hits.at(r).key);
    }
    QCOMPARE(rowsOf(listing.toList()), rowsOf(hits));

    MaterialObject a = storerows::newMaterial(other, QStringLiteral("甲"), 1);
    MaterialObject b = storerows::newMaterial(other, QStringLiteral("乙"), 1);
    QVERIFY(!a.id && !b.id);
    QVERIFY(MaterialListing({a}).sameRows(MaterialListing({a})));
    QVERIFY(!MaterialListing({a}).sameRows(MaterialListing({b})));
    QVERIFY(MaterialListing().isEmpty());
}

QTEST_GUILESS_MAIN(TestListing)
#include "tst_listing.moc"
