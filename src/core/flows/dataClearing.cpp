/*
 * Sorts each path into removed, missing or kept, so the three counts add up to the number of
 * paths.
 */
#include "core/flows/dataClearing.h"

#include <QFile>
#include <QFileInfo>

namespace dataClearing {

FileOutcome removeFiles(const QStringList& paths) {
    FileOutcome outcome;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Tested before exists(), which follows links: a dangling link would otherwise count as
        // missing and stay on disk.
        if (info.isSymLink()) {
            // A link goes, never what it points to.
            if (QFile::remove(path))
                ++outcome.removed;
            else
                ++outcome.kept;
            continue;
        }
        if (!info.exists()) {
            ++outcome.missing;
        } else if (info.isDir()) {
            ++outcome.kept;
        } else if (QFile::remove(path)) {
            ++outcome.removed;
        } else {
            ++outcome.kept;
        }
    }
    return outcome;
}

}  // namespace dataClearing
