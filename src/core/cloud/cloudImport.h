#pragma once

#include <QJsonArray>
#include <QSet>
#include <QString>

class Database;

// Turns the cloud records of an account into local rows: every task group and
// material that this client does not hold yet is added; rows that exist are left as
// they are. Each call writes its rows inside one transaction (one disk sync for the
// whole stage), unless told otherwise for comparison.
namespace cloudImport {

struct Outcome {
    int groupsAdded = 0;
    int materialsAdded = 0;
    QSet<QString> materialGroups;  // the keys of the groups that received materials
    QString error;                 // empty on success; on failure nothing of the stage was written
};

// Synchronised material records (class SynchronousObject): a missing group is created
// from task_key, task_name and imageurl, a missing material from source_key and its
// fields. Coded fields are unwrapped with global::decode_base64. The page's new
// materials are stored together (keyLookup::insertMaterials), in record order.
Outcome importSynchronousObjects(Database& db, const QJsonArray& records,
                                 bool oneTransaction = true);

// Task-group records (class TaskGroupObject): a missing group is created from key,
// name and createdAt.
Outcome importTaskGroupObjects(Database& db, const QJsonArray& records, bool oneTransaction = true);

// A record's creation time in milliseconds since the epoch. A time that cannot be
// read gives the current time, and the log says so.
qint64 createdAtMs(const QString& createdAt);

}  // namespace cloudImport
