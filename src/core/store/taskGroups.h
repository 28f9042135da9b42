#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/store/Objects.h"

class Database;

// The stored task groups and the operations on them. An operation that changes more
// than one row runs in one transaction and decides from the stored rows, never from
// a copy a page holds. Reads return nothing when they failed, with the reason in
// `error`; a single group that is not stored is nothing with an empty `error`.
namespace taskGroups {

// Every group, newest first.
std::optional<QList<TaskObject>> allGroups(Database& db, QString* error = nullptr);

// The group stored under `key`.
std::optional<TaskObject> groupByKey(Database& db, const QString& key, QString* error = nullptr);

// Stores a new group named `name` (no flag set) and returns it.
std::optional<TaskObject> createGroup(Database& db, const QString& name, QString* error = nullptr);

// Makes the group `key` the one extractions are saved into (`isCurrent`): every
// other row loses the flag, this one gets it. Fails (and changes nothing) when no
// group has that key.
bool setCurrentGroup(Database& db, const QString& key, QString* error = nullptr);

// Makes the group `key` the one the task-groups page shows (`isHistory`).
bool setShownGroup(Database& db, const QString& key, QString* error = nullptr);

// As setShownGroup, and the group takes `cover` as its `imageUrl` in the same
// transaction (the page follows a group that just received a material).
bool setShownGroupWithCover(Database& db, const QString& key, const QString& cover,
                            QString* error = nullptr);

// Sets the cover address (`imageUrl`) of the group `key`.
bool setCover(Database& db, const QString& key, const QString& cover, QString* error = nullptr);

// The stored current group; nothing with an empty `error` when no row has the
// flag, nothing with the reason when the read failed.
std::optional<TaskObject> currentGroup(Database& db, QString* error = nullptr);

// The group the task-groups page shows (`isHistory`): the first such row as stored.
std::optional<TaskObject> shownGroup(Database& db, QString* error = nullptr);

// After the rows of a deletion are gone: when no stored group is current (or shown)
// any more, gives the flag to the newest group that is left. Returns the group that
// became current, if one did.
std::optional<TaskObject> repairFlags(Database& db, QString* error = nullptr);

// The groups a start needs: when no group is current, a new group named `firstName`
// is stored, current and shown; then, when no group is shown, the newest becomes the
// shown one. Each path writes at most one row, and a database that can only be read
// passes when it already has both. False with the reason when a step failed.
bool prepareForStart(Database& db, const QString& firstName, QString* error = nullptr);

// What deleteGroupWithMaterials removed and moved.
struct GroupDeletion {
    QList<MaterialObject> materials;        // the group's materials as stored before
    std::optional<TaskObject> madeCurrent;  // the group that became current, if one did
};

// Deletes the group `key` and its materials, then repairs the flags as repairFlags
// does, all in one transaction. Nothing with the reason when it failed (then nothing
// changed).
std::optional<GroupDeletion> deleteGroupWithMaterials(Database& db, const QString& key,
                                                      QString* error = nullptr);

// Deletes every group and every material in one transaction. Returns the error text,
// empty on success (then both tables are empty; otherwise nothing changed).
QString deleteAllGroupsAndMaterials(Database& db);

}  // namespace taskGroups
