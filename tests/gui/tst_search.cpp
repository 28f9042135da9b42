#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

#include <memory>

#include "core/app/Global.h"
#include "core/cloud/cloudImport.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialSearch.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/StoreRows.h"

namespace {

using materialSearch::Method;

// A database file of its own in `dir`, with the three tables.
std::unique_ptr<Database> openStore(const QTemporaryDir& dir, const QString& name = "s.db") {
    QString error;
    auto db = Database::open(dir.filePath(name), &error);
    if (!db) qFatal("open: %s", qPrintable(error));
    createTaskObjectTable(*db);
    createMaterialObjectTable(*db);
    createClientObjectTable(*db);
    createIndexes(*db);
    return db;
}

QStringList titlesOf(const materialSearch::Result& r) {
    QStringList out;
    for (const auto& hit : r.hits) out << hit.material.name;
    return out;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// What the search must find, worked out from every stored material: the titles that
// hold the text, Latin capitals folded. The stored keys, newest stored first.
QStringList expectedKeys(Database& db, const QString& text) {
    const QString needle = text.trimmed().toLower();
    QStringList keys;
    const auto all = queryMaterialObject(db, {}, {}, QStringLiteral("id DESC"));
    if (!all) qFatal("read materials");
    for (const MaterialObject& m : *all)
        if (!needle.isEmpty() && m.name.toLower().contains(needle)) keys << m.key;
    return keys;
}

QStringList keysOf(const materialSearch::Result& r) {
    QStringList out;
    for (const auto& hit : r.hits) out << hit.material.key;
    return out;
}

// The search agrees with the stored titles for each text, by either way.
void agreesWithTheTitles(Database& db, const QStringList& texts) {
    QVERIFY(materialSearch::isPrepared(db));
    QCOMPARE(storerows::count(db, "MaterialTitleSearch"), storerows::count(db, "MaterialObject"));
    QCOMPARE(storerows::count(db, "MaterialTitle"), storerows::count(db, "MaterialObject"));
    for (const QString& text : texts) {
        const QStringList expected = expectedKeys(db, text);
        for (const Method method : {Method::Best, Method::Scan}) {
            const auto found = materialSearch::search(db, text, 1000, method);
            QCOMPARE(found.error, QString());
            QCOMPARE(keysOf(found), expected);
            QCOMPARE(found.total, int(expected.size()));
        }
    }
}

QJsonObject cloudMaterial(const QString& taskKey, const QString& taskName, const QString& key,
                          const QString& name) {
    auto enc = [](const QString& s) { return global::encode_base64(s); };
    return QJsonObject{{"username", "tom@example.com"},
                       {"name", enc(name)},
                       {"task_name", enc(taskName)},
                       {"task_key", taskKey},
                       {"source_key", key},
                       {"imageurl", enc("http://127.0.0.1:9/" + key + ".jpeg")},
                       {"homeurl", enc("https%3A%2F%2Fv.douyin.com%2F" + key)},
                       {"url", enc("https://v.example.com/" + key + ".mp4")},
                       {"createdAt", "2026-03-01T08:00:00.250Z"}};
}

}  // namespace

class TestSearch : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    TaskActivity* page = nullptr;
    QTemporaryDir scratch;

    TaskActivityState* state() const { return page->state(); }
    QStringList shownTitles() const {
        QStringList out;
        for (const MaterialObject& m : state()->materials()) out << m.name;
        return out;
    }
    void openPage() {
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }
    TaskObject addGroup(const QString& name, qint64 createDate, bool shown = false) {
        return storerows::addGroup(*global::db, name, createDate, shown, shown);
    }
    MaterialObject addMaterial(const TaskObject& group, const QString& name, qint64 createDate) {
        return storerows::addMaterial(*global::db, storerows::newMaterial(group, name, createDate));
    }
    // Types into the search field as the user does, and waits for the answer to it.
    void type(const QString& text) {
        page->searchField()->setFocus();
        guitest::typeText(page->searchField(), text);
        QTRY_VERIFY_WITH_TIMEOUT(state()->searchSettled(), 5000);
    }
    int groupRow(const QString& name) const {
        for (int r = 0; r < page->groupModel()->rowCount(); ++r)
            if (page->groupModel()->group(r).name == name) return r;
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        QVERIFY(fixture.start(QSize(1200, 800)));
    }
    void cleanupTestCase() {
        delete page;
        fixture.stop();
    }
    void init() {
        QVERIFY(fixture.settle());
        QCOMPARE(global::db->remove(QStringLiteral("MaterialObject")), QString());
        QCOMPARE(global::db->remove(QStringLiteral("TaskObject")), QString());
    }

    void queries_data();
    void queries();
    void theSearchDataFollowsEveryChange();
    void anEarlierDatabaseGetsItsSearchData();
    void ctrlFFindsAcrossGroupsAndEscReturns();
    void ctrlFFromOutsideThePage();
    void theGroupNameOpensItsGroup();
    void noHitSaysSo();
    void changesWhileSearchingShowAtOnce();
    void aStaleAnswerNeverWins();
    void aLockedFileDelaysTheAnswer();
};

// One database of three groups; each text finds exactly its titles, each hit with its
// group's name, newest stored first, whichever way (index or one by one) answers.
void TestSearch::queries_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");  // newest stored first
    QTest::addColumn<bool>("latinOnly");      // both ways agree (no capital beyond A-Z)

    const auto row = [](const char* name, const QString& text, const QStringList& titles,
                        bool latinOnly = true) {
        QTest::newRow(name) << text << titles << latinOnly;
    };
    row("Latin capitals fold, across groups", "CAT", {"funny cat 2", "Funny Cat 合集"});
    row("two letters, the short way", "Ca", {"funny cat 2", "Funny Cat 合集"});
    row("blanks at the ends do not count", "  cat  ", {"funny cat 2", "Funny Cat 合集"});
    row("a blank inside counts", "y c", {"funny cat 2", "Funny Cat 合集"});
    row("one Chinese character", "猫", {"小猫咪日常"});
    row("Chinese words", "猫咪日常", {"小猫咪日常"});
    row("Chinese and Latin", "cat 合", {"Funny Cat 合集"});
    row("percent is literal", "%", {"abc%def", "100% 真实"});
    row("percent in a longer text", "100%", {"100% 真实"});
    row("underscore is literal", "_", {"a_b 测试"});
    row("underscore in a longer text", "a_b", {"a_b 测试"});
    row("double quotes are literal", "\"你好\"", {"它说\"你好\""});
    row("a lone double quote", "\"", {"它说\"你好\""});
    row("single quotes are literal", "'quoted'", {"It's 'quoted'"});
    row("FTS words are plain text", "AND", {"Dogs AND birds"});
    row("other Latin capitals fold from three characters", "école", {"ÉCOLE vlog"}, false);
    row("no hit", "狗狗", {});
    row("nothing typed", "   ", {});
}

void TestSearch::queries() {
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    QFETCH(bool, latinOnly);

    QTemporaryDir dir;
    const auto db = openStore(dir);
    QCOMPARE(materialSearch::prepare(*db), QString());
    const TaskObject a = storerows::addGroup(*db, "甲组", 1);
    const TaskObject b = storerows::addGroup(*db, "乙组", 2);
    const TaskObject c = storerows::addGroup(*db, "丙组", 3);
    const QList<QPair<TaskObject, QString>> stored = {
        {a, "Funny Cat 合集"}, {b, "小猫咪日常"},     {c, "100% 真实"},  {c, "a_b 测试"},
        {a, "它说\"你好\""},   {a, "It's 'quoted'"},  {b, "ÉCOLE vlog"}, {c, "abc%def"},
        {b, "funny cat 2"},    {a, "Dogs AND birds"}, {c, "ab 测试"},    {b, "plain"}};
    QHash<QString, QString> groupOf;
    qint64 when = 100;
    for (const auto& [group, title] : stored) {
        storerows::addMaterial(*db, storerows::newMaterial(group, title, ++when));
        groupOf.insert(title, group.name);
    }

    const auto found = materialSearch::search(*db, text);
    QCOMPARE(found.error, QString());
    QCOMPARE(titlesOf(found), titles);
    QCOMPARE(found.total, int(titles.size()));
    for (const auto& hit : found.hits) QCOMPARE(hit.groupName, groupOf.value(hit.material.name));
    if (latinOnly) {
        const auto scanned =
            materialSearch::search(*db, text, materialSearch::kMaxHits, Method::Scan);
        QCOMPARE(titlesOf(scanned), titles);
    }
    // The cap keeps the newest; the total counts them all.
    if (titles.size() > 1) {
        const auto capped = materialSearch::search(*db, text, 1);
        QCOMPARE(titlesOf(capped), titles.mid(0, 1));
        QCOMPARE(capped.total, int(titles.size()));
    }
}

// Every way the materials change keeps the search data right: adding, an extraction,
// a new title, new addresses (re-extraction), deleting and putting back, deleting a
// group, the cloud import, clearing everything.
void TestSearch::theSearchDataFollowsEveryChange() {
    const auto db = openStore(scratch, "changes.db");
    QCOMPARE(materialSearch::prepare(*db), QString());
    const QStringList texts = {"cat", "猫", "猫咪", "Dog", "新标题", "云", "云端猫咪"};
    const TaskObject a = storerows::addGroup(*db, "甲", 1, true, true);
    const TaskObject b = storerows::addGroup(*db, "乙", 2);

    MaterialObject first = storerows::newMaterial(a, "Cat 猫咪 one", 10);
    QVERIFY(materials::addMaterial(*db, first));
    MaterialObject second = storerows::newMaterial(b, "dog 小狗", 11);
    QVERIFY(materials::addExtracted(*db, second));
    MaterialObject third = storerows::newMaterial(b, "another CAT", 12);
    QVERIFY(materials::addMaterial(*db, third));
    agreesWithTheTitles(*db, texts);
    QCOMPARE(materialSearch::search(*db, "cat").total, 2);

    QVERIFY(updateMaterialObject(*db, {{&MaterialObject::name, QStringLiteral("新标题 dog")}},
                                 QStringLiteral("key == ?"), {first.key}));
    agreesWithTheTitles(*db, texts);
    QCOMPARE(titlesOf(materialSearch::search(*db, "新标题")), QStringList{"新标题 dog"});
    QCOMPARE(materialSearch::search(*db, "猫咪").total, 0);

    QVERIFY(materials::updateAddresses(*db, third.key, "https://p/new.jpg", "https://v/new.mp4"));
    QVERIFY(materials::setChecked(*db, third.key, true));
    agreesWithTheTitles(*db, texts);
    const auto again = materialSearch::search(*db, "another");
    QCOMPARE(again.hits.size(), 1);
    QCOMPARE(again.hits.first().material.url, QStringLiteral("https://v/new.mp4"));

    const MaterialObject removed = *materials::materialByKey(*db, third.key);
    QVERIFY(materials::removeMaterial(*db, third.key));
    agreesWithTheTitles(*db, texts);
    QCOMPARE(materialSearch::search(*db, "another").total, 0);
    QCOMPARE(materials::restoreMaterial(*db, removed), materials::Restore::Restored);
    agreesWithTheTitles(*db, texts);
    QCOMPARE(materialSearch::search(*db, "another").total, 1);

    QVERIFY(taskGroups::deleteGroupWithMaterials(*db, b.key));
    agreesWithTheTitles(*db, texts);
    QCOMPARE(materialSearch::search(*db, "dog").total, 1);  // the retitled one of 甲

    QJsonArray records;
    for (int i = 0; i < 30; ++i)
        records.append(cloudMaterial("task-cloud", "云端组", QStringLiteral("cloud-%1").arg(i),
                                     QStringLiteral("云端猫咪 %1").arg(i)));
    const cloudImport::Outcome imported = cloudImport::importSynchronousObjects(*db, records);
    QCOMPARE(imported.error, QString());
    QCOMPARE(imported.materialsAdded, 30);
    agreesWithTheTitles(*db, texts);
    const auto cloud = materialSearch::search(*db, "云端猫咪", 5);
    QCOMPARE(cloud.total, 30);
    QCOMPARE(cloud.hits.size(), 5);
    for (const auto& hit : cloud.hits) QCOMPARE(hit.groupName, QStringLiteral("云端组"));

    QCOMPARE(taskGroups::deleteAllGroupsAndMaterials(*db), QString());
    agreesWithTheTitles(*db, texts);
    QCOMPARE(storerows::count(*db, "MaterialTitleSearch"), 0);
    QCOMPARE(materialSearch::search(*db, "云").total, 0);
}

// A database file of an earlier version (the three tables only) is searched as it is
// when it cannot be written, and gets its search data on its first open by the page;
// the three tables stay exactly as they were.
void TestSearch::anEarlierDatabaseGetsItsSearchData() {
    QTemporaryDir dir;
    {
        const auto db = openStore(dir, "old.db");
        const TaskObject g = storerows::addGroup(*db, "旧的组", 1, true, true);
        for (int i = 0; i < 300; ++i)
            storerows::addMaterial(
                *db,
                storerows::newMaterial(
                    g, QStringLiteral("旧视频 %1 %2").arg(i).arg(i % 3 ? "Cat" : "dog"), 100 + i));
        QVERIFY(!materialSearch::isPrepared(*db));
    }
    QString error;
    {
        const auto readOnly =
            Database::open(dir.filePath("old.db"), &error, Database::OpenMode::ReadOnly);
        QVERIFY2(readOnly, qPrintable(error));
        QCOMPARE(materialSearch::prepare(*readOnly), QString());
        QVERIFY(!materialSearch::isPrepared(*readOnly));
        const auto found = materialSearch::search(*readOnly, "cat");
        QCOMPARE(found.error, QString());
        QCOMPARE(found.total, 200);
        QCOMPARE(found.hits.first().material.name, QStringLiteral("旧视频 299 Cat"));
        QCOMPARE(found.hits.first().groupName, QStringLiteral("旧的组"));
    }
    const auto db = Database::open(dir.filePath("old.db"), &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(materialSearch::prepare(*db), QString());
    QVERIFY(materialSearch::isPrepared(*db));
    agreesWithTheTitles(*db, {"cat", "DOG", "旧视频 29", "9"});
    for (const QString& sql :
         {tables::kCreateTaskObject, tables::kCreateMaterialObject, tables::kCreateClientObject})
        QCOMPARE(storerows::count(*db, "sqlite_master", "sql == ?", {sql}), 1);
    // Made once: a second open finds it made.
    QCOMPARE(materialSearch::prepare(*db), QString());
    QCOMPARE(storerows::count(*db, "MaterialTitleSearch"), 300);

    // The application's own database gets it when the page first reads.
    for (const char* sql :
         {"DROP TRIGGER IF EXISTS MaterialTitleSearch_insert",
          "DROP TRIGGER IF EXISTS MaterialTitleSearch_delete",
          "DROP TRIGGER IF EXISTS MaterialTitleSearch_update",
          "DROP TABLE IF EXISTS MaterialTitleSearch", "DROP TABLE IF EXISTS MaterialTitle"})
        QCOMPARE(global::db->execute(QString::fromLatin1(sql)), QString());
    QVERIFY(!materialSearch::isPrepared(*global::db));
    const TaskObject g = addGroup("应用的组", 1, true);
    addMaterial(g, "应用里的 Cat", 1);
    addMaterial(g, "应用里的狗", 2);
    openPage();
    agreesWithTheTitles(*global::db, {"cat", "应用里", "狗"});
}

// Ctrl+F from the grid focuses the field; typing lists the hits of every group with
// their group names, the header counts them and the group's batch buttons rest; Esc
// empties the field and the shown group comes back as it was.
void TestSearch::ctrlFFindsAcrossGroupsAndEscReturns() {
    const TaskObject shown = addGroup("甲组", 10, true);
    const TaskObject other = addGroup("乙组", 20);
    addMaterial(shown, "甲的猫 Cat", 100);
    addMaterial(shown, "甲的狗", 101);
    addMaterial(other, "乙的 CAT", 102);
    addMaterial(other, "乙的鸟", 103);
    openPage();
    QCOMPARE(sorted(shownTitles()), sorted({"甲的猫 Cat", "甲的狗"}));

    page->gridView()->setFocus();
    QTest::keyClick(page->gridView(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(page->searchField()->hasFocus());
    QCOMPARE(page->searchField()->placeholderText(), QStringLiteral("搜索全部素材"));

    type("cat");
    QVERIFY(state()->searching());
    QCOMPARE(shownTitles(), QStringList({"乙的 CAT", "甲的猫 Cat"}));
    MaterialListModel* model = page->materialModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0).data(MaterialListModel::GroupNameRole).toString(),
             QStringLiteral("乙组"));
    QCOMPARE(model->index(1).data(MaterialListModel::GroupNameRole).toString(),
             QStringLiteral("甲组"));
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("搜索结果 (2)"));
    for (MaterialButtonEx* b : {page->selectAllButton(), page->downloadAllButton(),
                                page->deleteButton(), page->reverseButton()})
        QVERIFY(!b->isEnabled());
    // The name is drawn where a press opens the group: on the cover, bottom left.
    const QRect card = page->gridView()->cardRect(0);
    const QRect link = BasicGridCell::groupRect(card, "乙组");
    QVERIFY(BasicGridCell::partRect(BasicGridCell::Part::Cover, card).contains(link));
    QCOMPARE(
        BasicGridCell::partAt(link.center(), page->gridView()->visualRect(model->index(0)), "乙组"),
        BasicGridCell::Part::Group);
    guitest::screenshot(page, "search-hits");

    QTest::keyClick(page->searchField(), Qt::Key_Escape);
    QCOMPARE(page->searchField()->text(), QString());
    QVERIFY(!state()->searching());
    QCOMPARE(sorted(shownTitles()), sorted({"甲的猫 Cat", "甲的狗"}));
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("甲组"));
    QVERIFY(model->index(0).data(MaterialListModel::GroupNameRole).toString().isEmpty());
    for (MaterialButtonEx* b : {page->selectAllButton(), page->downloadAllButton(),
                                page->deleteButton(), page->reverseButton()})
        QVERIFY(b->isEnabled());
}

// Ctrl+F reaches the field from anywhere in the window while the page shows (after a
// click on the tab "任务组" the focus stays on the tab), but never from behind a dialog.
void TestSearch::ctrlFFromOutsideThePage() {
    addGroup("甲组", 10, true);
    openPage();
    auto* outside = new QLineEdit(fixture.home());
    outside->show();
    outside->setFocus();
    QTRY_VERIFY(outside->hasFocus());
    QVERIFY(!page->isAncestorOf(outside));

    auto* panel = new QLineEdit;
    ModalLayer::instance()->present(panel);
    QTRY_VERIFY(panel->hasFocus());
    QTest::keyClick(panel, Qt::Key_F, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(!page->searchField()->hasFocus());
    panel->hide();
    panel->deleteLater();

    outside->setFocus();
    QTRY_VERIFY(outside->hasFocus());
    QTest::keyClick(outside, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(page->searchField()->hasFocus());
    delete outside;
}

// A press on a hit's group name leaves the search and opens that group: stored as
// shown, its row current and scrolled into view in the left column, the field empty.
void TestSearch::theGroupNameOpensItsGroup() {
    const TaskObject shown = addGroup("组 0", 1000, true);
    addMaterial(shown, "别的素材", 1);
    TaskObject far;
    for (int i = 1; i <= 40; ++i) {
        const TaskObject g = addGroup(QStringLiteral("组 %1").arg(i), 1000 - i);
        if (i == 40) far = g;
    }
    addMaterial(far, "远处的 vlog", 2);
    addMaterial(far, "远处的第二个", 3);
    openPage();
    const int farRow = groupRow("组 40");
    QVERIFY(farRow > 0);
    QVERIFY(!page->groupView()->viewport()->rect().intersects(
        page->groupView()->visualRect(page->groupModel()->index(farRow))));

    type("vlog");
    QCOMPARE(shownTitles(), QStringList{"远处的 vlog"});
    const QRect link = BasicGridCell::groupRect(page->gridView()->cardRect(0), "组 40");
    QTest::mouseClick(page->gridView()->viewport(), Qt::LeftButton, {}, link.center());

    QVERIFY(!state()->searching());
    QCOMPARE(page->searchField()->text(), QString());
    QCOMPARE(state()->ctObject1().key, far.key);
    QCOMPARE(taskGroups::shownGroup(*global::db)->key, far.key);
    QCOMPARE(sorted(shownTitles()), sorted({"远处的 vlog", "远处的第二个"}));
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("组 40"));
    QCOMPARE(page->groupView()->currentIndex().row(), groupRow("组 40"));
    QTRY_VERIFY(page->groupView()->viewport()->rect().contains(
        page->groupView()->visualRect(page->groupModel()->index(groupRow("组 40")))));

    // A group chosen in the left column also ends a search.
    type("别的");
    QCOMPARE(shownTitles(), QStringList{"别的素材"});
    state()->onChange_listView1(groupRow("组 0"));
    QVERIFY(!state()->searching());
    QCOMPARE(page->searchField()->text(), QString());
    QCOMPARE(shownTitles(), QStringList{"别的素材"});
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("组 0"));
}

// Nothing found: the grid says so with the text typed, and the header counts none.
void TestSearch::noHitSaysSo() {
    const TaskObject shown = addGroup("甲组", 10, true);
    addMaterial(shown, "一个视频", 100);
    openPage();
    type("不存在 50%");
    QCOMPARE(page->materialModel()->rowCount(), 0);
    QCOMPARE(page->gridView()->emptyText(), QStringLiteral("没有找到包含「不存在 50%」的素材"));
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("搜索结果 (0)"));
    guitest::screenshot(page, "search-none");
    page->searchField()->clear();
    QVERIFY(!state()->searching());
    QCOMPARE(shownTitles(), QStringList{"一个视频"});
    QVERIFY(!page->gridView()->emptyText().contains(QStringLiteral("没有找到")));
}

// What changes while the hits are listed shows in them: a tick, a deletion, a new
// material of another group.
void TestSearch::changesWhileSearchingShowAtOnce() {
    const TaskObject shown = addGroup("甲组", 10, true);
    const TaskObject other = addGroup("乙组", 20);
    const MaterialObject one = addMaterial(shown, "旅行 one", 100);
    const MaterialObject two = addMaterial(other, "旅行 two", 101);
    openPage();
    type("旅行");
    QCOMPARE(shownTitles(), QStringList({"旅行 two", "旅行 one"}));

    state()->onCheck(state()->materials().at(0), true);
    QTRY_VERIFY(state()->searchSettled() && state()->materials().at(0).isCheck);
    QVERIFY(materials::materialByKey(*global::db, two.key)->isCheck);
    QCOMPARE(page->materialModel()->index(0).data(MaterialListModel::GroupNameRole).toString(),
             QStringLiteral("乙组"));

    state()->onMaterialAction(state()->materials().at(1), TaskActivityState::Action::Delete);
    QTRY_COMPARE(shownTitles(), QStringList{"旅行 two"});
    QVERIFY(state()->searchSettled());
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("搜索结果 (1)"));
    QVERIFY(materials::materialByKey(*global::db, two.key));
    QVERIFY(!materials::materialByKey(*global::db, one.key));
}

// Typing on while a query runs: the answer for the older text comes after the field
// has changed and is dropped; each answer shown is the one for the text in the field at
// that moment, and the last one lists the hits of the last text.
void TestSearch::aStaleAnswerNeverWins() {
    const TaskObject shown = addGroup("甲组", 10, true);
    const TaskObject other = addGroup("乙组", 20);
    QCOMPARE(global::db->transaction([&]() -> QString {
        for (int i = 0; i < 4000; ++i)
            addMaterial(i % 2 ? shown : other,
                        QStringLiteral("素材 %1 %2").arg(i % 7 ? "abcdef" : "abxyz").arg(i),
                        1000 + i);
        return {};
    }),
             QString());
    openPage();

    QStringList mismatches;
    int answers = 0;
    connect(state(), &TaskActivityState::materialsChanged, page, [&] {
        if (!state()->searching() || !state()->searchAnswered()) return;
        ++answers;
        const QString typed = page->searchField()->text().trimmed();
        if (state()->searchText() != typed) mismatches << state()->searchText() + " / " + typed;
    });
    // The moment a query goes out, and before its answer can arrive, the user types on.
    QStringList asked;
    QLineEdit* field = page->searchField();
    connect(state(), &TaskActivityState::searchAsked, page, [&](const QString& text) {
        asked << text;
        if (text == "ab") {
            guitest::typeText(field, "x");
        } else if (text == "abx") {
            QTest::keyClick(field, Qt::Key_Backspace);
            guitest::typeText(field, "c");
        } else if (text == "abc") {
            guitest::typeText(field, "def 12");
        }
    });

    field->setFocus();
    guitest::typeText(field, "ab");
    QTRY_VERIFY_WITH_TIMEOUT(state()->searchSettled(), 5000);

    QCOMPARE(asked, QStringList({"ab", "abx", "abc", "abcdef 12"}));
    QCOMPARE(field->text(), QStringLiteral("abcdef 12"));
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(", ")));
    QCOMPARE(answers, 1);
    QCOMPARE(state()->searchText(), QStringLiteral("abcdef 12"));
    const QStringList expected = expectedKeys(*global::db, "abcdef 12");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(state()->searchTotal(), int(expected.size()));
    QStringList shownKeys;
    for (const MaterialObject& m : state()->materials()) shownKeys << m.key;
    QCOMPARE(shownKeys, expected.mid(0, materialSearch::kMaxHits));
    for (const QString& title : shownTitles())
        QVERIFY2(title.contains(QStringLiteral("abcdef 12")), qPrintable(title));
}

// While another program holds the file locked the query fails on the lock; it is asked
// again until the lock is gone, and then the hits come, nothing shown before.
void TestSearch::aLockedFileDelaysTheAnswer() {
    const TaskObject shown = addGroup("甲组", 10, true);
    addMaterial(shown, "旅行 one", 100);
    addMaterial(shown, "别的", 101);
    openPage();

    QString error;
    const auto other = Database::open(global::db->path(), &error);
    QVERIFY2(other, qPrintable(error));
    QCOMPARE(other->execute("BEGIN EXCLUSIVE"), QString());
    const int waits = Database::busyWaits();
    page->searchField()->setFocus();
    guitest::typeText(page->searchField(), "旅行");
    // More than one query's worth of waiting: the first one gave up on the lock.
    QTRY_VERIFY_WITH_TIMEOUT(Database::busyWaits() > waits + Database::kBusyTimeoutMs / 5, 5000);
    QVERIFY(state()->searching());
    QVERIFY(!state()->searchAnswered());
    QCOMPARE(page->materialModel()->rowCount(), 0);
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("搜索中…"));

    QCOMPARE(other->execute("ROLLBACK"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(state()->searchSettled(), 5000);
    QCOMPARE(shownTitles(), QStringList{"旅行 one"});
    QCOMPARE(page->groupNameLabel()->text(), QStringLiteral("搜索结果 (1)"));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
