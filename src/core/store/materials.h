#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/store/Objects.h"

class Database;

// The stored materials and the operations on them. An operation that changes more
// than one row runs in one transaction: it changes every row or none. Reads return
// nothing when they failed, with the reason in `error`; a single material that is not
// stored is nothing with an empty `error`.
namespace materials {

// The materials of the group `groupKey` as the task-groups page lists them: largest
// `createDate` first, and of materials with the same `createDate` the one stored last
// (largest `id`) first, so that every read lists them in the same order.
std::optional<QList<MaterialObject>> materialsOf(Database& db, const QString& groupKey,
                                                 QString* error = nullptr);

// The materials of the group `groupKey` that are selected (`isCheck`), as stored.
std::optional<QList<MaterialObject>> checkedOf(Database& db, const QString& groupKey,
                                               QString* error = nullptr);

// The material stored under `key`.
std::optional<MaterialObject> materialByKey(Database& db, const QString& key,
                                            QString* error = nullptr);

// Whether the group `taskKey` holds a material extracted from `homeUrl` (compared as
// stored: the share address percent-encoded, see videoRequest::request). False, with
// the reason in `error`, when the read failed.
bool existsInGroup(Database& db, const QString& taskKey, const QString& homeUrl,
                   QString* error = nullptr);

// Stores a new material.
bool addMaterial(Database& db, const MaterialObject& material, QString* error = nullptr);

// Stores the material an extraction returned into its group (`taskKey`), and gives
// the group the material's cover (`imageUrl`), in one transaction: both or neither.
// A group that is no longer stored takes no cover; the material is stored all the same.
bool addExtracted(Database& db, const MaterialObject& material, QString* error = nullptr);

// Selects (or clears) the material `key`.
bool setChecked(Database& db, const QString& key, bool checked, QString* error = nullptr);

// Selects (or clears) every material of the group `groupKey`, in one statement.
// `changed` (when given) receives how many materials it wrote: the group's size.
bool selectAll(Database& db, const QString& groupKey, bool checked, QString* error = nullptr,
               int* changed = nullptr);

// Turns the order of the group's materials around: each stored `createDate` becomes
// its negative, so that "largest first" lists them the other way; one statement in one
// transaction. `changed` (when given) receives how many materials it wrote.
bool reverse(Database& db, const QString& groupKey, QString* error = nullptr,
             int* changed = nullptr);

// Stores the addresses a new parse of the material `key` returned.
bool updateAddresses(Database& db, const QString& key, const QString& imageUrl, const QString& url,
                     QString* error = nullptr);

// Where a download of the material `key` was saved: the video (`path`) or the cover
// (`imagePath`).
bool setPath(Database& db, const QString& key, const QString& path, QString* error = nullptr);
bool setImagePath(Database& db, const QString& key, const QString& path, QString* error = nullptr);

// Deletes the material `key`.
bool removeMaterial(Database& db, const QString& key, QString* error = nullptr);

// Puts a deleted material back, as it was stored.
enum class Restore {
    Restored,
    GroupGone,  // its group was deleted meanwhile: nothing stored
    Failed,     // the store failed: `error` says why, nothing stored
};
Restore restoreMaterial(Database& db, const MaterialObject& material, QString* error = nullptr);

// The local files of every material (covers and videos), the empty paths left out.
QStringList downloadedFiles(Database& db, QString* error = nullptr);

// The local files (videos and covers) on record for the materials of the group
// `groupKey`, the empty paths left out. Nothing is looked up on disk.
QStringList downloadedFilesOf(Database& db, const QString& groupKey, QString* error = nullptr);

}  // namespace materials
