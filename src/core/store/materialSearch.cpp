#include "core/store/materialSearch.h"

#include <QHash>
#include <QStringList>

#include <vector>

#include "core/store/Database.h"
#include "core/store/taskGroups.h"

namespace materialSearch {
namespace {

const QString kTable = QStringLiteral("MaterialTitleSearch");
const QString kLowTable = QStringLiteral("MaterialTitle");
const QString kMatchView = QStringLiteral("MaterialTitleMatch");
const QString kInsertTrigger = QStringLiteral("MaterialTitleSearch_insert");
const QString kDeleteTrigger = QStringLiteral("MaterialTitleSearch_delete");
const QString kUpdateTrigger = QStringLiteral("MaterialTitleSearch_update");

// The statements that make the search data, in order: the trigram index of the titles
// (its row id is the material's id), a view that gives the ids of its hits alone (the
// one row reader, SELECT *, of the index itself would fetch every hit's title too), and
// the titles with Latin capitals made small, read one by one for short texts (a plain
// narrow table reads several times faster than the index's own rows).
const char* const kMake[] = {
    "DROP VIEW IF EXISTS MaterialTitleMatch",
    "DROP TRIGGER IF EXISTS MaterialTitleSearch_insert",
    "DROP TRIGGER IF EXISTS MaterialTitleSearch_delete",
    "DROP TRIGGER IF EXISTS MaterialTitleSearch_update",
    "DROP TABLE IF EXISTS MaterialTitleSearch",
    "DROP TABLE IF EXISTS MaterialTitle",
    "CREATE VIRTUAL TABLE MaterialTitleSearch USING fts5(title, tokenize = 'trigram')",
    "CREATE TABLE MaterialTitle (id INTEGER PRIMARY KEY, title TEXT)",
    "CREATE VIEW MaterialTitleMatch AS SELECT rowid AS id, MaterialTitleSearch AS query FROM "
    "MaterialTitleSearch",
    "CREATE TRIGGER MaterialTitleSearch_insert AFTER INSERT ON MaterialObject BEGIN "
    "DELETE FROM MaterialTitleSearch WHERE rowid = new.id; "
    "INSERT INTO MaterialTitleSearch (rowid, title) VALUES (new.id, new.name); "
    "INSERT OR REPLACE INTO MaterialTitle (id, title) VALUES (new.id, lower(new.name)); "
    "END",
    "CREATE TRIGGER MaterialTitleSearch_delete AFTER DELETE ON MaterialObject BEGIN "
    "DELETE FROM MaterialTitleSearch WHERE rowid = old.id; "
    "DELETE FROM MaterialTitle WHERE id = old.id; "
    "END",
    "CREATE TRIGGER MaterialTitleSearch_update AFTER UPDATE OF id, name ON MaterialObject "
    "WHEN old.id IS NOT new.id OR old.name IS NOT new.name BEGIN "
    "DELETE FROM MaterialTitleSearch WHERE rowid = old.id; "
    "DELETE FROM MaterialTitle WHERE id = old.id; "
    "INSERT INTO MaterialTitleSearch (rowid, title) VALUES (new.id, new.name); "
    "INSERT OR REPLACE INTO MaterialTitle (id, title) VALUES (new.id, lower(new.name)); "
    "END",
    "INSERT INTO MaterialTitleSearch (rowid, title) SELECT id, name FROM MaterialObject",
    "INSERT INTO MaterialTitle (id, title) SELECT id, lower(name) FROM MaterialObject",
};

// The trigram index answers texts of at least this many characters.
constexpr int kIndexedLength = 3;

// Latin capitals A-Z made small, as SQLite's lower() does; every other character kept.
QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return out;
}

// An FTS5 phrase that holds exactly the text: within double quotes every character is
// literal, a double quote written twice.
QString phraseOf(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Counts the rows of `table` that `where` selects and reads the integer column `column`
// of the first `limit` of them, largest id first (the ids of every table searched here
// are row ids, so the order costs no sort and the read stops at the limit).
QString collectIds(Database& db, const QString& table, const QString& where,
                   const QVariantList& args, const QString& column, int limit,
                   std::vector<qint64>* ids, int* total) {
    QString error;
    const qint64 n = db.count(table, where, args, &error);
    if (!error.isEmpty()) return error;
    *total = int(n);
    if (n <= 0 || limit <= 0) return {};
    int position = -1;
    return db.select(
        table, where, args, column + QStringLiteral(" DESC"),
        [&](const QStringList& names) { position = int(names.indexOf(column)); },
        [&](const Database::Cursor& row) {
            if (position >= 0 && row.type(position) == Database::Cursor::Type::Integer)
                ids->push_back(row.integer(position));
            return int(ids->size()) < limit;
        });
}

}  // namespace

std::unique_ptr<Database> openReader(const QString& path, QString* error) {
    QString failure;
    auto db = Database::open(path, &failure, Database::OpenMode::ReadOnly);
    if (db) {
        // At most 256 MB of the file mapped; a failure leaves ordinary reads.
        db->execute(QStringLiteral("PRAGMA mmap_size = 268435456"));
    }
    if (error) *error = failure;
    return db;
}

bool isPrepared(Database& db) {
    int found = 0;
    const QString error =
        db.select(QStringLiteral("sqlite_master"), QStringLiteral("name IN (?, ?, ?, ?, ?, ?)"),
                  {kTable, kLowTable, kMatchView, kInsertTrigger, kDeleteTrigger, kUpdateTrigger},
                  {}, {}, [&found](const Database::Cursor&) {
                      ++found;
                      return true;
                  });
    return error.isEmpty() && found == 6;
}

QString prepare(Database& db) {
    if (db.isReadOnly() || isPrepared(db)) return {};
    return db.transaction([&db]() -> QString {
        for (const char* sql : kMake) {
            if (QString error = db.execute(QString::fromLatin1(sql)); !error.isEmpty())
                return error;
        }
        return {};
    });
}

QString searchedText(const QString& text) {
    return text.trimmed();
}

Result search(Database& db, const QString& text, int maxHits, Method method) {
    Result result;
    const QString needle = searchedText(text);
    if (needle.isEmpty()) return result;

    std::vector<qint64> ids;
    if (method == Method::Best && isPrepared(db)) {
        if (needle.toUcs4().size() >= kIndexedLength)
            result.error =
                collectIds(db, kMatchView, QStringLiteral("query MATCH ?"), {phraseOf(needle)},
                           QStringLiteral("id"), maxHits, &ids, &result.total);
        else
            result.error = collectIds(db, kLowTable, QStringLiteral("instr(title, ?) > 0"),
                                      {asciiLower(needle)}, QStringLiteral("id"), maxHits, &ids,
                                      &result.total);
    } else {
        result.error = collectIds(db, QString::fromLatin1(MaterialObject::kTable),
                                  QStringLiteral("instr(lower(name), ?) > 0"), {asciiLower(needle)},
                                  QStringLiteral("id"), maxHits, &ids, &result.total);
    }
    if (!result.error.isEmpty()) return result;
    if (ids.empty()) return result;

    // The newest stored (the largest ids, read first) up to the cap, in one statement.
    QStringList list;
    list.reserve(qsizetype(ids.size()));
    for (const qint64 id : ids) list << QString::number(id);
    const QString json = QLatin1Char('[') + list.join(QLatin1Char(',')) + QLatin1Char(']');
    const auto rows =
        queryMaterialObject(db, QStringLiteral("id IN (SELECT value FROM json_each(?))"), {json},
                            QStringLiteral("id DESC"), &result.error);
    if (!rows) return result;

    const auto groups = taskGroups::allGroups(db, &result.error);
    if (!groups) return result;
    QHash<QString, QString> names;
    for (const TaskObject& g : *groups) names.insert(g.key, g.name);

    result.hits.reserve(rows->size());
    for (const MaterialObject& m : *rows) result.hits.append(Hit{m, names.value(m.taskKey)});
    return result;
}

}  // namespace materialSearch
