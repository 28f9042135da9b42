#include "core/store/keyLookup.h"

#include <QVariantList>

#include "core/store/Database.h"
#include "core/store/Objects.h"

namespace keyLookup {

std::optional<QSet<QString>> existing(Database& db, Table table, const QStringList& keys,
                                      QString* error) {
    const QString name =
        QLatin1String(table == Table::Materials ? MaterialObject::kTable : TaskObject::kTable);
    QSet<QString> found;
    int keyColumn = -1;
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

}  // namespace keyLookup
