/*
 * Adds the groups and materials of downloaded cloud records that the local database does not hold
 * yet. Both imports first read which of the page's keys exist, then walk the records and insert
 * only the missing ones, adding each new key to the same set. The work is a body that returns an
 * error text, empty on success, and run() executes it with or without a transaction. Counts
 * gathered on the way are cleared when the body fails.
 */
#include "core/cloud/cloudImport.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <utility>

#include "core/app/Global.h"
#include "core/net/json.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/keyLookup.h"

namespace cloudImport {

namespace {

// For fields that arrive base64 coded; keys, username and createdAt are read plain with
// json::text.
QString decoded(const QJsonObject& record, const char* name) {
    return global::decode_base64(json::text(record, name));
}

// Runs the body in one transaction, or as it is.
QString run(Database& db, bool oneTransaction, const std::function<QString()>& body) {
    return oneTransaction ? db.transaction(body) : body();
}

}  // namespace

// Tries the form with milliseconds first, then the one without. "2024-05-01T08:00:00.500Z" gives
// 1714550400500; a text without a zone is read as local time.
qint64 createdAtMs(const QString& createdAt) {
    QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(createdAt, Qt::ISODate);
    if (time.isValid()) return time.toMSecsSinceEpoch();
    qWarning().noquote() << QStringLiteral("错误:无法读取云端记录的创建时间,使用当前时间:") +
                                createdAt;
    return global::currentTimeMs();
}

Outcome importSynchronousObjects(Database& db, const QJsonArray& records, bool oneTransaction) {
    Outcome out;
    out.error = run(db, oneTransaction, [&]() -> QString {
        // The keys stored already, in one read per kind for the whole page; what this
        // call adds joins them.
        QStringList taskKeys;
        // Collected before any insert, so that existence is looked up once per kind instead of
        // once per record.
        QStringList sourceKeys;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            taskKeys << json::text(record, "task_key");
            sourceKeys << json::text(record, "source_key");
        }
        QString error;
        auto groups = keyLookup::existing(db, keyLookup::Table::Groups, taskKeys, &error);
        if (!groups) return error;
        auto stored = keyLookup::existing(db, keyLookup::Table::Materials, sourceKeys, &error);
        if (!stored) return error;
        QList<MaterialObject> added;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();  // not an object: every field empty
            const QString taskKey = json::text(record, "task_key");
            const QString sourceKey = json::text(record, "source_key");
            qInfo().noquote() << QStringLiteral("用户名子:") + json::text(record, "username");
            // Groups are inserted at once, while materials wait in `added` until the loop ends, so
            // a new group's row is there before its materials.
            if (!groups->contains(taskKey)) {
                TaskObject group;
                group.key = taskKey;
                group.name = decoded(record, "task_name");
                group.imageUrl = decoded(record, "imageurl");
                if (!insertTaskObject(db, group, &error)) return error;
                // Without this a second record of the same new group would insert it again. Two
                // records with task_key "g" and source keys "a" and "b" add one group and two
                // materials.
                groups->insert(taskKey);
                ++out.groupsAdded;
            }
            // A known material is skipped whole, even when its record names another group, and
            // does not put that group into materialGroups.
            if (!stored->contains(sourceKey)) {
                MaterialObject m;
                m.key = sourceKey;
                m.taskKey = taskKey;
                m.name = decoded(record, "name");
                m.imageUrl = decoded(record, "imageurl");
                m.url = decoded(record, "url");
                m.homeUrl = decoded(record, "homeurl");
                // The record's time goes to the material; the group created above gets no
                // createDate from it.
                m.createDate = createdAtMs(json::text(record, "createdAt"));
                added << std::move(m);
                stored->insert(sourceKey);
                out.materialGroups.insert(taskKey);
            }
        }
        if (QString failure = keyLookup::insertMaterials(db, added); !failure.isEmpty()) {
            qWarning().noquote() << QStringLiteral("错误insert---:") + failure;
            return failure;
        }
        // Set only after the joint insert succeeded; the number comes from the collected list.
        out.materialsAdded = int(added.size());
        return {};
    });
    // The counters grew while the body ran, so a failure on a later record must reset them.
    if (!out.error.isEmpty()) {
        out.groupsAdded = out.materialsAdded = 0;
        out.materialGroups.clear();
    }
    return out;
}

Outcome importTaskGroupObjects(Database& db, const QJsonArray& records, bool oneTransaction) {
    Outcome out;
    out.error = run(db, oneTransaction, [&]() -> QString {
        QStringList keys;
        for (const QJsonValue& value : records) keys << json::text(value.toObject(), "key");
        QString error;
        auto groups = keyLookup::existing(db, keyLookup::Table::Groups, keys, &error);
        if (!groups) return error;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            const QString key = json::text(record, "key");
            // Skips groups stored earlier as well as a key repeated within this page.
            if (groups->contains(key)) continue;
            TaskObject group;
            group.key = key;
            group.name = decoded(record, "name");
            group.createDate = createdAtMs(json::text(record, "createdAt"));
            if (!insertTaskObject(db, group, &error)) return error;
            groups->insert(key);
            ++out.groupsAdded;
        }
        return {};
    });
    if (!out.error.isEmpty()) out.groupsAdded = 0;
    return out;
}

}  // namespace cloudImport
