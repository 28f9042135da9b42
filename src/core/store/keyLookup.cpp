#include "core/store/keyLookup.h"

#include <QVariantList>

#include "core/store/Database.h"
#include "core/store/Objects.h"

namespace keyLookup {

std::optional<QSet<QString>> existing(Database& db, Table table, const QStringList& keys,
                                      QString* error) {
    const QString name =
        QLatin1String(table == Table::Materials ? MaterialObject::kTable : TaskObject::kTable);
    // SQLite takes at most 999 values in one statement on older builds.
    constexpr qsizetype kChunk = 500;
    QSet<QString> found;
    const QStringList unique = QStringList(QSet<QString>(keys.cbegin(), keys.cend()).values());
    for (qsizetype start = 0; start < unique.size(); start += kChunk) {
        const QStringList chunk = unique.mid(start, kChunk);
        QVariantList args;
        QString marks;
        for (const QString& key : chunk) {
            if (!marks.isEmpty()) marks += u',';
            marks += u'?';
            args << key;
        }
        int keyColumn = -1;
        const QString err = db.select(
            name, QStringLiteral("key IN (") + marks + u')', args, {},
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
    }
    return found;
}

}  // namespace keyLookup
