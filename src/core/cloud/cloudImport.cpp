#include "core/cloud/cloudImport.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include "core/app/Global.h"
#include "core/net/json.h"
#include "core/store/Database.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"

namespace cloudImport {

namespace {

QString decoded(const QJsonObject& record, const char* name) {
    return global::decode_base64(json::text(record, name));
}

bool groupExists(Database& db, const QString& key, QString* error) {
    return taskGroups::groupByKey(db, key, error).has_value();
}

bool materialExists(Database& db, const QString& key, QString* error) {
    return materials::materialByKey(db, key, error).has_value();
}

// Runs the body in one transaction, or as it is.
QString run(Database& db, bool oneTransaction, const std::function<QString()>& body) {
    return oneTransaction ? db.transaction(body) : body();
}

}  // namespace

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
        // Groups known to exist: a page of records names few groups, each many times.
        QSet<QString> knownGroups;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();  // not an object: every field empty
            const QString taskKey = json::text(record, "task_key");
            const QString sourceKey = json::text(record, "source_key");
            qInfo().noquote() << QStringLiteral("用户名子:") + json::text(record, "username");
            QString error;
            const bool hasGroup = knownGroups.contains(taskKey) || groupExists(db, taskKey, &error);
            if (!error.isEmpty()) return error;
            knownGroups.insert(taskKey);
            const bool hasMaterial = materialExists(db, sourceKey, &error);
            if (!error.isEmpty()) return error;
            if (!hasGroup) {
                TaskObject group;
                group.key = taskKey;
                group.name = decoded(record, "task_name");
                group.imageUrl = decoded(record, "imageurl");
                if (!insertTaskObject(db, group, &error)) return error;
                ++out.groupsAdded;
            }
            if (!hasMaterial) {
                MaterialObject m;
                m.key = sourceKey;
                m.taskKey = taskKey;
                m.name = decoded(record, "name");
                m.imageUrl = decoded(record, "imageurl");
                m.url = decoded(record, "url");
                m.homeUrl = decoded(record, "homeurl");
                m.createDate = createdAtMs(json::text(record, "createdAt"));
                if (!insertMaterialObject(db, m, &error)) return error;
                ++out.materialsAdded;
            }
        }
        return {};
    });
    if (!out.error.isEmpty()) out.groupsAdded = out.materialsAdded = 0;
    return out;
}

Outcome importTaskGroupObjects(Database& db, const QJsonArray& records, bool oneTransaction) {
    Outcome out;
    out.error = run(db, oneTransaction, [&]() -> QString {
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            const QString key = json::text(record, "key");
            QString error;
            const bool exists = groupExists(db, key, &error);
            if (!error.isEmpty()) return error;
            if (exists) continue;
            TaskObject group;
            group.key = key;
            group.name = decoded(record, "name");
            group.createDate = createdAtMs(json::text(record, "createdAt"));
            if (!insertTaskObject(db, group, &error)) return error;
            ++out.groupsAdded;
        }
        return {};
    });
    if (!out.error.isEmpty()) out.groupsAdded = 0;
    return out;
}

}  // namespace cloudImport
