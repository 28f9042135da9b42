#pragma once

#include <QString>
#include <QStringList>

class Database;

// The local clearings: the files downloaded for the materials and the two tables of
// groups and materials.
namespace dataClearing {

// The files stored for every material, cover before video, in table order. Empty
// paths are left out. `error` receives the database's error text, if any.
QStringList materialFiles(Database& db, QString* error = nullptr);

struct FileOutcome {
    int removed = 0;  // files deleted
    int missing = 0;  // nothing at the stored path (deleted before, or never downloaded)
    int kept = 0;     // still there: not deletable, or a folder (never removed)
};

// Deletes each path that names a file (or a link, which is removed itself); a folder
// at a stored path is never removed. A failure never stops the others. Safe to call
// off the interface thread.
FileOutcome removeFiles(const QStringList& paths);

// Deletes every group, then every material, in one transaction: either both tables
// are emptied or neither changes. Returns the error text, empty on success.
QString clearTables(Database& db);

}  // namespace dataClearing
