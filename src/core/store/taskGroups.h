#pragma once

#include <QString>

#include <optional>

#include "core/store/Objects.h"

class Database;

// Operations on task groups that change the flags of several rows. Each runs in one
// transaction and decides from the stored rows, never from a copy a page holds.
namespace taskGroups {

// Makes the group `key` the one extractions are saved into (`isCurrent`): every
// other row loses the flag, this one gets it. Fails (and changes nothing) when no
// group has that key.
bool setCurrentGroup(Database& db, const QString& key, QString* error = nullptr);

// Makes the group `key` the one the task-groups page shows (`isHistory`).
bool setShownGroup(Database& db, const QString& key, QString* error = nullptr);

// The stored current group; nothing with an empty `error` when no row has the
// flag, nothing with the reason when the read failed.
std::optional<TaskObject> currentGroup(Database& db, QString* error = nullptr);

// After the rows of a deletion are gone: when no stored group is current (or shown)
// any more, gives the flag to the newest group that is left. Returns the group that
// became current, if one did.
std::optional<TaskObject> repairFlags(Database& db, QString* error = nullptr);

// What deleteGroupWithMaterials removed and moved.
struct GroupDeletion {
    QList<MaterialObject> materials;   // the group's materials as stored before
    std::optional<TaskObject> madeCurrent;  // the group that became current, if one did
};

// Deletes the group `key` and its materials, then repairs the flags as repairFlags
// does, all in one transaction. Nothing with the reason when it failed (then nothing
// changed).
std::optional<GroupDeletion> deleteGroupWithMaterials(Database& db, const QString& key,
                                                      QString* error = nullptr);

}  // namespace taskGroups
