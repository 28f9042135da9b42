#pragma once

#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include "core/store/Database.h"
#include "core/store/Objects.h"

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

// A group stored for a test (the test cannot go on without it).
inline TaskObject addGroup(Database& db, const QString& name, qint64 createDate, bool shown = false,
                           bool current = false, const QString& cover = {}) {
    TaskObject g;
    g.name = name;
    g.name_low = name;
    g.createDate = createDate;
    g.isHistory = shown;
    g.isCurrent = current;
    g.imageUrl = cover;
    if (!insertTaskObject(db, g)) qFatal("insert group");
    return g;
}

// A material of `group`, not stored yet: its video address (a made-up one unless `url`
// is given), cover and share address follow from `createDate`.
inline MaterialObject newMaterial(const TaskObject& group, const QString& name, qint64 createDate,
                                  const QString& url = {}, const QString& cover = {}) {
    MaterialObject m;
    m.taskKey = group.key;
    m.name = name;
    m.name_low = name;
    m.createDate = createDate;
    m.url = url.isEmpty() ? QStringLiteral("https://v.example.com/%1.mp4").arg(createDate) : url;
    m.imageUrl = cover;
    m.homeUrl = QStringLiteral("https%3A%2F%2Fv.douyin.com%2F") + QString::number(createDate);
    return m;
}

// Stores `m` for a test (the test cannot go on without it).
inline MaterialObject addMaterial(Database& db, const MaterialObject& m) {
    if (!insertMaterialObject(db, m)) qFatal("insert material");
    return m;
}

}  // namespace storerows
