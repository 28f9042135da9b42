#include "core/flows/dataClearing.h"

#include <QFile>
#include <QFileInfo>

#include "core/store/Database.h"
#include "core/store/Objects.h"

namespace dataClearing {

QStringList materialFiles(Database& db, QString* error) {
    QStringList paths;
    int imagePathColumn = -1;
    int pathColumn = -1;
    const QString failure = db.select(
        QString::fromLatin1(MaterialObject::kTable), {}, {}, {},
        [&](const QStringList& columns) {
            imagePathColumn = int(columns.indexOf(QStringLiteral("imagePath")));
            pathColumn = int(columns.indexOf(QStringLiteral("path")));
        },
        [&](const Database::Cursor& row) {
            for (const int column : {imagePathColumn, pathColumn}) {
                if (column < 0 || row.type(column) != Database::Cursor::Type::Text) continue;
                const QString path = row.text(column);
                if (!path.isEmpty()) paths << path;
            }
            return true;
        });
    if (error) *error = failure;
    return paths;
}

FileOutcome removeFiles(const QStringList& paths) {
    FileOutcome outcome;
    for (const QString& path : paths) {
        const QFileInfo info(path);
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

QString clearTables(Database& db) {
    return db.transaction([&db]() -> QString {
        const QString groups = db.remove(QString::fromLatin1(TaskObject::kTable));
        if (!groups.isEmpty()) return groups;
        return db.remove(QString::fromLatin1(MaterialObject::kTable));
    });
}

}  // namespace dataClearing
