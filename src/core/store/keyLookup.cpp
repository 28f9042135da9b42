/*
 * Handles many records with few statements on their table. One part asks which of a list of keys
 * are stored; the other gathers materials in a temporary table and moves them into the real one
 * with a single INSERT, so a row that is refused there keeps the whole list out.
 */
#include "core/store/keyLookup.h"

#include <QVariantList>

#include "core/store/Database.h"
#include "core/store/Objects.h"

namespace keyLookup {

namespace {

// The rows of insertMaterials on their way: a temporary table (of this connection
// alone) with the material table's columns, without its triggers and indexes.
const QString kWaiting = QStringLiteral("MaterialObjectWaiting");

}  // namespace

std::optional<QSet<QString>> existing(Database& db, Table table, const QStringList& keys,
                                      QString* error) {
    const QString name =
        QLatin1String(table == Table::Materials ? MaterialObject::kTable : TaskObject::kTable);
    QSet<QString> found;
    int keyColumn = -1;
    // The keys travel as one bound JSON array that json_each unpacks into rows, so the statement's
    // text and its single argument stay the same for any number of keys.
    const QString err = db.select(
        name, QStringLiteral("key IN (SELECT value FROM json_each(?))"),
        {Database::valueList(keys)}, {},
        [&keyColumn](const QStringList& columns) {
            keyColumn = int(columns.indexOf(QStringLiteral("key")));
        },
        [&](const Database::Cursor& row) {
            if (keyColumn >= 0) found.insert(row.text(keyColumn));
            return true;
        });
    if (!err.isEmpty()) {
        if (error) *error = err;
        return std::nullopt;
    }
    return found;
}

QString insertMaterials(Database& db, const QList<MaterialObject>& rows) {
    if (rows.isEmpty()) return {};
    const QString table = QLatin1String(MaterialObject::kTable);
    // WHERE 0 copies the column names but no rows, and IF NOT EXISTS lets later calls on this
    // connection reuse the table.
    QString error =
        db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 AS SELECT * FROM %2 "
                                  "WHERE 0")
                       .arg(kWaiting, table));
    // Rows a failed call outside a transaction left behind are not stored twice.
    if (error.isEmpty()) error = db.remove(kWaiting);
    QStringList columns;
    for (const MaterialObject& row : rows) {
        if (!error.isEmpty()) break;
        const Database::Columns values = row.toRow();
        if (columns.isEmpty())
            for (const auto& value : values) columns << value.first;
        error = db.insert(kWaiting, values);
    }
    if (error.isEmpty()) {
        for (const QString& column : std::as_const(columns))
            if (!Database::isIdentifier(column)) return QStringLiteral("invalid column name");
        // Naming the columns on both sides pairs them by name, and rowid follows the order of the
        // inserts above, so materials are stored in list order.
        const QString list = columns.join(QLatin1Char(','));
        error = db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ORDER BY rowid")
                               .arg(table, list, kWaiting));
    }
    // Emptied after a failure too; the earlier error is then the one returned.
    const QString cleared = db.remove(kWaiting);
    return error.isEmpty() ? cleared : error;
}

}  // namespace keyLookup
