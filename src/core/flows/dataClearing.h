#pragma once

#include <QString>
#include <QStringList>

// The files of a local clearing. The paths come from materials::downloadedFiles and
// the tables are emptied by taskGroups::deleteAllGroupsAndMaterials.
namespace dataClearing {

struct FileOutcome {
    int removed = 0;  // files deleted
    int missing = 0;  // nothing at the stored path (deleted before, or never downloaded)
    int kept = 0;     // still there: not deletable, or a folder (never removed)
};

// Deletes each path that names a file (or a link, which is removed itself); a folder
// at a stored path is never removed. A failure never stops the others. Safe to call
// off the interface thread.
FileOutcome removeFiles(const QStringList& paths);

}  // namespace dataClearing
