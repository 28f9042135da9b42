#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class Database;

// Cloud uploads on their way or failed, kept until they reach the cloud: a table of its own
// (`cloud_outbox`) beside the three tables, made the first time it is needed. One
// entry per account, kind and key: the same record is never kept twice.
namespace outbox {

// What is uploaded.
enum class Kind {
    Material,  // a SynchronousObject record (key: the material's key)
    Group,     // a TaskGroupObject record (key: the group's key)
};

struct Entry {
    QString account;
    Kind kind = Kind::Material;
    QString key;
    // The record's fields as they are sent (wrapped texts already wrapped).
    QJsonObject fields;
};

// Keeps `entry`, replacing one of the same account, kind and key.
bool keep(Database& db, const Entry& entry, QString* error = nullptr);
// The account's entries, oldest first.
std::optional<QList<Entry>> pending(Database& db, const QString& account, QString* error = nullptr);
// Whether the entry of this account, kind and key is kept.
bool isKept(Database& db, const QString& account, Kind kind, const QString& key);
// How many entries the account has (0 when there is no table yet).
int count(Database& db, const QString& account, QString* error = nullptr);
// Forgets one entry (it reached the cloud).
bool forget(Database& db, const QString& account, Kind kind, const QString& key,
            QString* error = nullptr);
// Forgets the entries of these materials, whatever the account (they were deleted),
// and of the materials of these groups.
bool forgetMaterials(Database& db, const QStringList& materialKeys, QString* error = nullptr);
bool forgetGroups(Database& db, const QStringList& groupKeys, QString* error = nullptr);

}  // namespace outbox
