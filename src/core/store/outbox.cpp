/*
 * Holds cloud uploads in one SQLite table until they are forgotten. Database calls return an error
 * text that is empty on success, and fail() turns it into the bool and `error` that callers see.
 * keep() makes the table and writes an entry, pending() reads an account's entries back by
 * ascending id, and the forget functions delete rows. Until the first keep() there may be no
 * table, which the other functions take as nothing kept.
 */
#include "core/store/outbox.h"

#include <QJsonDocument>
#include <QStringList>

#include "core/store/Database.h"

namespace outbox {
namespace {

const QString kTable = QStringLiteral("cloud_outbox");
// `groupKey` names the group of a material entry, so that deleting a group drops its
// materials' entries too.
const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS cloud_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, account "
    "TEXT NOT NULL, kind INTEGER NOT NULL, key TEXT NOT NULL, groupKey TEXT NOT NULL, fields "
    "TEXT NOT NULL, UNIQUE (account, kind, key))");

QString ensureTable(Database& db) {
    return db.execute(kCreate);
}

// Whether keep() has made the table (a select of nothing fails without it).
bool hasTable(Database& db) {
    const QString err = db.select(
        kTable, QStringLiteral("id == -1"), {}, {}, [](const QStringList&) {},
        [](const Database::Cursor&) { return false; });
    return err.isEmpty();
}

// Writes `error` on success too, which clears any text left there by an earlier call; fail({},
// error) therefore reports success with nothing done.
bool fail(const QString& err, QString* error) {
    if (error) *error = err;
    return err.isEmpty();
}

// These numbers are stored in the rows. pending() reads 1 back as Group and forgetMaterials() has
// the 0 written into its SQL, so all three must change together.
int kindValue(Kind kind) {
    return kind == Kind::Group ? 1 : 0;
}

// Deletes the rows whose `column` is one of `values`.
QString removeWhereIn(Database& db, const QString& column, const QStringList& values,
                      const QString& extra = {}) {
    // The whole list is bound as one JSON array that json_each unpacks, so the statement has one
    // parameter however long the list is. `column` and `extra` become SQL text and must stay
    // constants.
    QString where = column + QStringLiteral(" IN (SELECT value FROM json_each(?))");
    if (!extra.isEmpty()) where += QStringLiteral(" AND ") + extra;
    return db.remove(kTable, where, {Database::valueList(values)});
}

}  // namespace

bool keep(Database& db, const Entry& entry, QString* error) {
    // A group entry stores its own key as groupKey, so forgetGroups() finds the group's entry and
    // its materials' entries through one column.
    const QString groupKey = entry.kind == Kind::Material
                                 ? entry.fields.value(QLatin1String("task_key")).toString()
                                 : entry.key;
    const QString err = db.transaction([&]() -> QString {
        if (QString e = ensureTable(db); !e.isEmpty()) return e;
        // The old row must go first, or UNIQUE (account, kind, key) would refuse the insert. The
        // new row gets a larger id, so an entry kept again moves to the end of pending(): with ids
        // 1 and 2 stored, keeping the first again gives it id 3.
        if (QString e = db.remove(kTable, QStringLiteral("account == ? AND kind == ? AND key == ?"),
                                  {entry.account, kindValue(entry.kind), entry.key});
            !e.isEmpty())
            return e;
        return db.insert(
            kTable,
            {{QStringLiteral("account"), entry.account},
             {QStringLiteral("kind"), kindValue(entry.kind)},
             {QStringLiteral("key"), entry.key},
             {QStringLiteral("groupKey"), groupKey},
             {QStringLiteral("fields"),
              QString::fromUtf8(QJsonDocument(entry.fields).toJson(QJsonDocument::Compact))}});
    });
    return fail(err, error);
}

std::optional<QList<Entry>> pending(Database& db, const QString& account, QString* error) {
    QList<Entry> entries;
    QStringList columns;
    const QString err = db.select(
        kTable, QStringLiteral("account == ?"), {account}, QStringLiteral("id ASC"),
        [&columns](const QStringList& names) { columns = names; },
        [&](const Database::Cursor& row) {
            Entry entry;
            entry.account = row.text(int(columns.indexOf(QStringLiteral("account"))));
            entry.kind = row.integer(int(columns.indexOf(QStringLiteral("kind")))) == 1
                             ? Kind::Group
                             : Kind::Material;
            entry.key = row.text(int(columns.indexOf(QStringLiteral("key"))));
            // Text that does not parse to a JSON object gives empty fields, not an error.
            entry.fields = QJsonDocument::fromJson(
                               row.text(int(columns.indexOf(QStringLiteral("fields")))).toUtf8())
                               .object();
            entries << entry;
            return true;
        });
    // Only keep() makes the table: without it nothing is waiting.
    if (!err.isEmpty() && !err.contains(QStringLiteral("no such table"))) {
        fail(err, error);
        return std::nullopt;
    }
    return entries;
}

int count(Database& db, const QString& account, QString* error) {
    const auto entries = pending(db, account, error);
    return entries ? int(entries->size()) : 0;
}

// A select that fails, as it does without the table, leaves `found` false.
bool isKept(Database& db, const QString& account, Kind kind, const QString& key) {
    bool found = false;
    db.select(
        kTable, QStringLiteral("account == ? AND kind == ? AND key == ?"),
        {account, kindValue(kind), key}, {}, [](const QStringList&) {},
        [&found](const Database::Cursor&) {
            found = true;
            return false;
        });
    return found;
}

bool forget(Database& db, const QString& account, Kind kind, const QString& key, QString* error) {
    if (!hasTable(db)) return fail({}, error);
    return fail(db.remove(kTable, QStringLiteral("account == ? AND kind == ? AND key == ?"),
                          {account, kindValue(kind), key}),
                error);
}

bool forgetMaterials(Database& db, const QStringList& materialKeys, QString* error) {
    if (materialKeys.isEmpty()) return fail({}, error);
    if (!hasTable(db)) return fail({}, error);
    // The kind test spares a group entry whose key equals one of the material keys.
    return fail(removeWhereIn(db, QStringLiteral("key"), materialKeys, QStringLiteral("kind == 0")),
                error);
}

bool forgetGroups(Database& db, const QStringList& groupKeys, QString* error) {
    if (groupKeys.isEmpty()) return fail({}, error);
    if (!hasTable(db)) return fail({}, error);
    return fail(removeWhereIn(db, QStringLiteral("groupKey"), groupKeys), error);
}

}  // namespace outbox
