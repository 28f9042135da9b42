#include <QtTest>

#include <QScrollBar>

#include <memory>

#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materials.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/StoreRows.h"

// "全选" and "反转顺序" on the task-groups page: one write each, and the page's list
// turned in memory the way the store turned the rows, card for card.
namespace {

// What the two operations touch, row by row, in list order.
struct Row {
    QString key;
    qint64 createDate = 0;
    bool isCheck = false;
    bool operator==(const Row&) const = default;
};

QList<Row> rowsOf(const QList<MaterialObject>& list) {
    QList<Row> rows;
    for (const MaterialObject& m : list) rows.append({m.key, m.createDate, m.isCheck});
    return rows;
}

QList<Row> storedRows(const QString& groupKey) {
    QString error;
    const auto list = materials::materialsOf(*global::db, groupKey, &error);
    if (!list) qFatal("read failed");
    return rowsOf(*list);
}

QStringList names(const QList<MaterialObject>& list) {
    QStringList out;
    for (const MaterialObject& m : list) out << m.name;
    return out;
}

// Found by QCOMPARE through argument-dependent lookup.
char* toString(const Row& r) {
    return qstrdup(QStringLiteral("%1 %2 %3")
                       .arg(r.key)
                       .arg(r.createDate)
                       .arg(r.isCheck)
                       .toUtf8()
                       .constData());
}

}  // namespace

class TestBatchOps : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    TaskActivity* page = nullptr;

    void clearTables() {
        QCOMPARE(global::db->remove(QStringLiteral("MaterialObject")), QString());
        QCOMPARE(global::db->remove(QStringLiteral("TaskObject")), QString());
    }
    // The rows of the page's list, and of its model (the cards drawn).
    QList<Row> shownRows() const { return rowsOf(page->state()->materials().toList()); }
    QList<Row> cardRows() const {
        QList<MaterialObject> cards;
        for (int r = 0; r < page->materialModel()->rowCount(); ++r)
            cards << page->materialModel()->material(r);
        return rowsOf(cards);
    }
    // A shown group of `count` materials whose dates come in runs of three equal ones
    // (some below zero, as after an earlier reverse), stored in another order than their
    // dates, and another group of five.
    TaskObject fillGroups(int count, TaskObject* other) {
        const TaskObject shown = storerows::addGroup(*global::db, QStringLiteral("甲"), 2000, true);
        *other = storerows::addGroup(*global::db, QStringLiteral("乙"), 1000);
        for (int i = 0; i < count; ++i) {
            const qint64 date = ((i * 7) % count / 3) * 10 - 100;
            storerows::addMaterial(
                *global::db,
                storerows::newMaterial(shown, QStringLiteral("甲%1").arg(i), date,
                                       QStringLiteral("https://v.example.com/a%1.mp4").arg(i)));
        }
        for (int i = 0; i < 5; ++i)
            storerows::addMaterial(
                *global::db, storerows::newMaterial(*other, QStringLiteral("乙%1").arg(i), i % 2));
        return shown;
    }

private slots:
    void initTestCase() { QVERIFY(fixture.start(QSize(1200, 800))); }
    void cleanupTestCase() {
        delete page;
        fixture.stop();
    }
    void init() {
        QVERIFY(fixture.settle());
        clearTables();
    }

    void tiesKeepTheirOrderInEveryRead();
    void selectAllAndReverseFollowTheStore();
    void aFailingWriteKeepsStoreAndPage_data();
    void aFailingWriteKeepsStoreAndPage();
    void aGroupChangedElsewhereIsReadAgain();
    void theCardsFollowCoversAcrossRereads();
    void aLargeGroupReadsOnlyWhatIsDrawn();
};

// Materials of the same date are listed the one stored last first, before and after a
// reverse; the page lists them as a fresh read does.
void TestBatchOps::tiesKeepTheirOrderInEveryRead() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("同时"), 1000, true);
    for (const auto& [name, date] : {std::pair{"甲", 10}, {"乙", 10}, {"丙", 20}, {"丁", 10}})
        storerows::addMaterial(
            *global::db,
            storerows::newMaterial(
                g, QString::fromUtf8(name), date,
                QStringLiteral("https://v.example.com/%1.mp4").arg(QString::fromUtf8(name))));
    page = fixture.openTaskPage(page);
    const QStringList before{"丙", "丁", "乙", "甲"};
    const QStringList after{"丁", "乙", "甲", "丙"};
    QCOMPARE(names(*materials::materialsOf(*global::db, g.key)), before);
    QCOMPARE(names(page->state()->materials().toList()), before);
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(names(*materials::materialsOf(*global::db, g.key)), after);
    QCOMPARE(names(page->state()->materials().toList()), after);
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(names(*materials::materialsOf(*global::db, g.key)), before);
    QCOMPARE(names(page->state()->materials().toList()), before);
}

// Select-all, reverse, select-all, reverse: after each press the shown list and the
// cards are what a fresh read gives, the current card and the scroll position stay,
// and the other group is untouched.
void TestBatchOps::selectAllAndReverseFollowTheStore() {
    TaskObject other;
    const TaskObject shown = fillGroups(60, &other);
    const QList<Row> otherBefore = storedRows(other.key);
    page = fixture.openTaskPage(page);
    QCOMPARE(shownRows(), storedRows(shown.key));
    MaterialGridView* grid = page->gridView();
    QScrollBar* bar = grid->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const QString currentKey = page->materialModel()->material(17).key;
    grid->setCurrentIndex(page->materialModel()->index(17));
    bar->setValue(bar->maximum() / 2);
    const int scroll = bar->value();
    // One mark set by hand first: select-all writes every mark, not only flips them.
    page->state()->onCheck(page->state()->materials().at(3), true);

    struct Step {
        MaterialButtonEx* button;
        bool checked;  // every mark after it
        QString label;
    };
    const Step steps[] = {
        {page->selectAllButton(), true, QStringLiteral("取消全选")},
        {page->reverseButton(), true, QStringLiteral("取消全选")},
        {page->selectAllButton(), false, QStringLiteral("全选")},
        {page->reverseButton(), false, QStringLiteral("全选")},
    };
    for (const Step& step : steps) {
        const QList<Row> before = shownRows();
        QTest::mouseClick(step.button, Qt::LeftButton);
        const QList<Row> stored = storedRows(shown.key);
        QCOMPARE(shownRows(), stored);
        QCOMPARE(cardRows(), stored);
        QVERIFY(shownRows() != before);
        for (const Row& r : stored) QCOMPARE(r.isCheck, step.checked);
        QCOMPARE(page->selectAllButton()->text(), step.label);
        QCOMPARE(page->materialModel()->index(0).data(Qt::CheckStateRole).toInt(),
                 int(step.checked ? Qt::Checked : Qt::Unchecked));
        QCOMPARE(page->materialModel()->material(grid->currentIndex().row()).key, currentKey);
        QCOMPARE(bar->value(), scroll);
        QCOMPARE(storedRows(other.key), otherBefore);
        QVERIFY(guitest::waitOverlayGone());
    }
    // Two reverses: every date as it was stored at the start.
    QList<Row> expected = storedRows(shown.key);
    for (Row& r : expected) r.isCheck = false;
    page = fixture.openTaskPage(page);
    QCOMPARE(shownRows(), expected);
}

void TestBatchOps::aFailingWriteKeepsStoreAndPage_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("全选, read-only file") << QStringLiteral("selectAll") << true;
    QTest::newRow("反转顺序, read-only file") << QStringLiteral("reverse") << true;
    QTest::newRow("全选, commit refused") << QStringLiteral("selectAll") << false;
    QTest::newRow("反转顺序, commit refused") << QStringLiteral("reverse") << false;
}

// A database that cannot be written: the stored rows, the list, the cards and the
// label stay as they were (or come back once the write failed), and the page says why.
// A read-only file fails at the press; a commit refused because another program keeps
// reading fails after the write ran on its own thread.
void TestBatchOps::aFailingWriteKeepsStoreAndPage() {
    QFETCH(QString, button);
    QFETCH(bool, readOnly);
    TaskObject other;
    const TaskObject shown = fillGroups(12, &other);
    page = fixture.openTaskPage(page);
    const QList<Row> stored = storedRows(shown.key);
    QCOMPARE(shownRows(), stored);

    QString error;
    std::unique_ptr<Database> second =
        Database::open(global::db->path(), &error,
                       readOnly ? Database::OpenMode::ReadOnly : Database::OpenMode::ReadWrite);
    QVERIFY2(second, qPrintable(error));
    Database* writable = global::db;
    auto restore = qScopeGuard([writable] { global::db = writable; });
    if (readOnly) {
        global::db = second.get();
    } else {
        // A read transaction of another program: the write may begin, not commit.
        QCOMPARE(second->execute(QStringLiteral("BEGIN")), QString());
        QCOMPARE(second->probe(), QString());
    }
    QTest::mouseClick(
        button == QLatin1String("reverse") ? page->reverseButton() : page->selectAllButton(),
        Qt::LeftButton);
    if (readOnly) {
        QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::Toast);
        QCOMPARE(Overlay::instance()->text(), QStringLiteral("数据库错误:数据库为只读"));
    } else {
        QTRY_VERIFY(!global::db->isBusyAside());
        QTRY_COMPARE(Overlay::instance()->kind(), Overlay::Kind::Toast);
        QVERIFY2(Overlay::instance()->text().startsWith(QStringLiteral("数据库错误:")),
                 qPrintable(Overlay::instance()->text()));
        QCOMPARE(second->execute(QStringLiteral("ROLLBACK")), QString());
    }
    restore.dismiss();
    global::db = writable;

    QCOMPARE(storedRows(shown.key), stored);
    QCOMPARE(shownRows(), stored);
    QCOMPARE(cardRows(), stored);
    QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
    QVERIFY(!page->state()->selectAllFlag());
}

// A material stored into the shown group without the page hearing of it: the write
// covers it, so the page reads the group again and shows it as stored.
void TestBatchOps::aGroupChangedElsewhereIsReadAgain() {
    TaskObject other;
    const TaskObject shown = fillGroups(6, &other);
    page = fixture.openTaskPage(page);
    storerows::addMaterial(*global::db,
                           storerows::newMaterial(shown, QStringLiteral("外来"), 5000));
    QCOMPARE(page->state()->materials().size(), 6);
    // The write ends on its own thread; the page reads the group again after it.
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QTRY_COMPARE(shownRows(), storedRows(shown.key));
    QCOMPARE(names(page->state()->materials().toList()).last(), QStringLiteral("外来"));
    storerows::addMaterial(*global::db,
                           storerows::newMaterial(shown, QStringLiteral("又一条"), 7000));
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QTRY_COMPARE(shownRows(), storedRows(shown.key));
    QCOMPARE(page->state()->materials().size(), 8);
    QCOMPARE(names(page->state()->materials().toList()).first(), QStringLiteral("又一条"));
}

// A re-read of the same rows that changes only the marks keeps the cards' covers known;
// one that changes a cover address redraws the card for the new address, not the old.
void TestBatchOps::theCardsFollowCoversAcrossRereads() {
    MaterialListModel model;
    QList<MaterialObject> list;
    for (int i = 0; i < 4; ++i) {
        MaterialObject m;
        m.imageUrl = QStringLiteral("http://127.0.0.1:9/c%1").arg(i);
        list << m;
    }
    model.setMaterials(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto redrawnRows = [&changed](const QString& url, MaterialListModel& m) {
        changed.clear();
        m.coverArrived(url);
        QList<int> rows;
        for (const QList<QVariant>& args : std::as_const(changed))
            for (int r = args.at(0).toModelIndex().row(); r <= args.at(1).toModelIndex().row(); ++r)
                rows << r;
        return rows;
    };
    for (MaterialObject& m : list) m.isCheck = true;
    model.setMaterials(list);
    QCOMPARE(redrawnRows(list[2].imageUrl, model), QList<int>{2});
    const QString old = list[1].imageUrl;
    list[1].imageUrl = QStringLiteral("http://127.0.0.1:9/new");
    model.setMaterials(list);
    QCOMPARE(redrawnRows(list[1].imageUrl, model), QList<int>{1});
    QCOMPARE(redrawnRows(old, model), QList<int>{});
}

// Opening a group of 3 000 materials reads the rows of the cards drawn (a chunk or
// two), not the group; the cards are the stored ones, in the stored order; scrolling to
// the end reads the end; select-all and reverse keep list and store in step there.
void TestBatchOps::aLargeGroupReadsOnlyWhatIsDrawn() {
    TaskObject other{FromRow{}};
    const int count = 3000;
    QCOMPARE(global::db->transaction([&] {
        fillGroups(count, &other);
        return QString();
    }),
             QString());
    page = fixture.openTaskPage(page);
    QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    const MaterialListing& cards = page->materialModel()->materials();
    QCOMPARE(cards.size(), count);
    QTRY_VERIFY(cards.isRead(0));
    const auto readRows = [&cards] {
        int n = 0;
        for (qsizetype r = 0; r < cards.size(); ++r) n += cards.isRead(r) ? 1 : 0;
        return n;
    };
    QVERIFY2(readRows() <= 2 * MaterialListing::kChunk, qPrintable(QString::number(readRows())));
    QVERIFY(!cards.isRead(count - 1));
    const QList<MaterialObject> stored =
        *materials::materialsOf(*global::db, page->state()->ctObject1().key);
    for (int r = 0; r < 20; ++r) QCOMPARE(page->materialModel()->material(r).key, stored.at(r).key);

    // A turn at the top brings the rows of the bottom there: they are read before the
    // store writes, so drawing them waits for nothing; the store then agrees.
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    for (int r = 0; r < 20; ++r) QVERIFY(cards.isRead(r));
    const QList<MaterialObject> turned =
        *materials::materialsOf(*global::db, page->state()->ctObject1().key);
    for (int r = 0; r < 20; ++r) QCOMPARE(page->materialModel()->material(r).key, turned.at(r).key);

    page->gridView()->scrollToBottom();
    QTRY_VERIFY(page->materialModel()->materials().isRead(count - 1));
    QVERIFY(readRows() < count);
    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    QTest::mouseClick(page->reverseButton(), Qt::LeftButton);
    QCOMPARE(rowsOf(page->state()->materials().toList()),
             rowsOf(*materials::materialsOf(*global::db, page->state()->ctObject1().key)));
    QCOMPARE(cardRows(), shownRows());
}

VIDRAKE_TEST_GUI_MAIN(TestBatchOps)
#include "tst_batch_ops.moc"
