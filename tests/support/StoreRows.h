#pragma once

#include <QString>
#include <QVariantList>

#include "core/store/Database.h"

namespace storerows {

// How many rows of `table` match `where` (every row without it), read through the
// store's one row reader; -1 when the read failed. Works for any table, sqlite_master
// included.
inline int count(Database& db, const QString& table, const QString& where = {},
                 const QVariantList& args = {}) {
    int rows = 0;
    const QString error = db.select(table, where, args, {}, {}, [&rows](const Database::Cursor&) {
        ++rows;
        return true;
    });
    return error.isEmpty() ? rows : -1;
}

}  // namespace storerows
