/*
 * Reads and writes stored materials, found by their own key or by their group's. Changes to fields
 * of one material go through set(), while work that must hold together runs in a transaction whose
 * lambda returns an error text, empty for success. Most failures reach the caller as a plain false
 * or an empty result, with the reason in the optional `error`. The lists of downloaded files are
 * read by column position, without building records.
 */
#include "core/store/materials.h"

#include "core/store/Database.h"
#include "core/store/taskGroups.h"

namespace materials {
namespace {

const QString kByKey = QStringLiteral("key == ?");
const QString kByGroup = QStringLiteral("taskKey == ?");

bool set(Database& db, const QString& key,
         std::initializer_list<records::Set<MaterialObject>> values, QString* error) {
    return updateMaterialObject(db, values, kByKey, {key}, error);
}

}  // namespace

// The id settles equal dates, so the order is the same on each read. MaterialListing::ofGroup()
// asks for the same order and its reverse() rebuilds it in memory, so the three must change
// together.
std::optional<QList<MaterialObject>> materialsOf(Database& db, const QString& groupKey,
                                                 QString* error) {
    return queryMaterialObject(db, kByGroup, {groupKey}, QStringLiteral("createDate DESC, id DESC"),
                               error);
}

// No order is asked for, so callers cannot count on the listed order of the group.
std::optional<QList<MaterialObject>> checkedOf(Database& db, const QString& groupKey,
                                               QString* error) {
    return queryMaterialObject(db, QStringLiteral("taskKey == ? AND isCheck == ?"), {groupKey, 1},
                               {}, error);
}

// Nothing comes back both for an unknown key and for a failed read; an empty `error` means that
// the key is unknown.
std::optional<MaterialObject> materialByKey(Database& db, const QString& key, QString* error) {
    QString err;
    const auto rows = queryMaterialObject(db, kByKey, {key}, {}, &err);
    if (error) *error = err;
    if (!rows || rows->isEmpty()) return std::nullopt;
    return rows->first();
}

// False also stands for a failed read, so a caller about to add a material on that answer needs to
// look at `error`.
bool existsInGroup(Database& db, const QString& taskKey, const QString& homeUrl, QString* error) {
    bool found = false;
    const QString failure = db.select(
        QString::fromLatin1(MaterialObject::kTable),
        QStringLiteral("taskKey == ? AND homeUrl == ?"), {taskKey, homeUrl}, {},
        [](const QStringList&) {},
        [&found](const Database::Cursor&) {
            found = true;
            return false;  // one is enough
        });
    if (error) *error = failure;
    return failure.isEmpty() && found;
}

bool addMaterial(Database& db, const MaterialObject& material, QString* error) {
    return insertMaterialObject(db, material, error);
}

// The group's cover and the new material are stored together or not at all.
bool addExtracted(Database& db, const MaterialObject& material, QString* error) {
    const QString failure = db.transaction([&]() -> QString {
        QString err;
        if (!taskGroups::setCover(db, material.taskKey, material.imageUrl, &err)) return err;
        if (!insertMaterialObject(db, material, &err)) return err;
        return {};
    });
    if (error) *error = failure;
    return failure.isEmpty();
}

bool setChecked(Database& db, const QString& key, bool checked, QString* error) {
    return set(db, key, {{&MaterialObject::isCheck, checked}}, error);
}

bool selectAll(Database& db, const QString& groupKey, bool checked, QString* error, int* changed) {
    int rows = 0;
    const QString failure = db.transaction([&]() -> QString {
        QString e;
        if (!updateMaterialObject(db, {{&MaterialObject::isCheck, checked}}, kByGroup, {groupKey},
                                  &e))
            return e;
        // Read right after the update, while that is still the last write on the connection.
        rows = db.changes();
        return {};
    });
    if (error) *error = failure;
    if (changed) *changed = failure.isEmpty() ? rows : 0;
    return failure.isEmpty();
}

// Negating the dates turns the descending order: 30, 20, 10 become -30, -20, -10 and are listed
// from -10 down. A second call restores them. A material with a positive date added to a turned
// group is listed before the negative ones.
bool reverse(Database& db, const QString& groupKey, QString* error, int* changed) {
    int rows = 0;
    const QString failure = db.transaction([&]() -> QString {
        const QString e = db.negate(QString::fromLatin1(MaterialObject::kTable),
                                    QStringLiteral("createDate"), kByGroup, {groupKey});
        rows = db.changes();
        return e;
    });
    if (error) *error = failure;
    if (changed) *changed = failure.isEmpty() ? rows : 0;
    return failure.isEmpty();
}

bool updateAddresses(Database& db, const QString& key, const QString& imageUrl, const QString& url,
                     QString* error) {
    // Both addresses go in one update, so they change together.
    return set(db, key, {{&MaterialObject::imageUrl, imageUrl}, {&MaterialObject::url, url}},
               error);
}

bool setPath(Database& db, const QString& key, const QString& path, QString* error) {
    return set(db, key, {{&MaterialObject::path, path}}, error);
}

bool setImagePath(Database& db, const QString& key, const QString& path, QString* error) {
    return set(db, key, {{&MaterialObject::imagePath, path}}, error);
}

// Deletes the row alone. The files named in it are not touched here, so their paths must be taken
// beforehand if they are still needed.
bool removeMaterial(Database& db, const QString& key, QString* error) {
    const QString failure = db.remove(QString::fromLatin1(MaterialObject::kTable), kByKey, {key});
    if (error) *error = failure;
    return failure.isEmpty();
}

// The group is looked up in the same transaction as the insert, so the material is not put back
// into a group that went away in between.
Restore restoreMaterial(Database& db, const MaterialObject& material, QString* error) {
    bool groupGone = false;
    const QString failure = db.transaction([&]() -> QString {
        QString e;
        const auto group = taskGroups::groupByKey(db, material.taskKey, &e);
        // A failed lookup gives no group either, so the error is tested first; otherwise it would
        // be reported as GroupGone.
        if (!e.isEmpty()) return e;
        if (!group) {
            groupGone = true;
            // A missing group is no error: the transaction ends with nothing written and the flag
            // carries the answer.
            return {};
        }
        insertMaterialObject(db, material, &e);
        return e;
    });
    if (error) *error = failure;
    // Tested before the flag, because the transaction may still fail after the flag was set.
    if (!failure.isEmpty()) return Restore::Failed;
    return groupGone ? Restore::GroupGone : Restore::Restored;
}

namespace {

// Straight from the statement by column position: a clearing may read many rows, and a
// column of another type is simply no file.
QStringList filesWhere(Database& db, const QString& where, const QVariantList& args,
                       QString* error) {
    QStringList paths;
    int imagePathColumn = -1;
    int pathColumn = -1;
    const QString failure = db.select(
        QString::fromLatin1(MaterialObject::kTable), where, args, {},
        [&](const QStringList& columns) {
            // Positions come from the names the statement reports; a name it lacks gives -1, which
            // the row reader skips.
            imagePathColumn = int(columns.indexOf(QStringLiteral("imagePath")));
            pathColumn = int(columns.indexOf(QStringLiteral("path")));
        },
        [&](const Database::Cursor& row) {
            for (const int column : {imagePathColumn, pathColumn}) {
                if (column < 0 || row.type(column) != Database::Cursor::Type::Text) continue;
                const QString path = row.text(column);
                // A material adds up to two entries, its imagePath first; equal paths are not
                // merged.
                if (!path.isEmpty()) paths << path;
            }
            return true;
        });
    if (error) *error = failure;
    // Paths gathered before a failure are returned too, so the list is complete only when `error`
    // is empty.
    return paths;
}

}  // namespace

// The empty condition takes in the materials of every group.
QStringList downloadedFiles(Database& db, QString* error) {
    return filesWhere(db, {}, {}, error);
}

// To be called while the group's materials are still stored, since the paths are read from their
// rows.
QStringList downloadedFilesOf(Database& db, const QString& groupKey, QString* error) {
    return filesWhere(db, QStringLiteral("taskKey == ?"), {groupKey}, error);
}

}  // namespace materials
