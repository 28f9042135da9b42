/*
 * Cuts a file path down to its folder and hands that to the PathOpener plug-in, whose reply is
 * dropped.
 */
#include "core/download/browseFile.h"

#include <QDebug>

#include "core/download/download.h"
#include "core/plugin/PathOpener.h"

namespace browseFile {

QString folderOf(const QString& path) {
    const QChar separator = download::platform().layout == download::Layout::Windows ? u'\\' : u'/';
    const qsizetype last = path.lastIndexOf(separator);
    // The separator is kept: in "/a/b.mp4" the last one is at 2, so left(3) gives "/a/".
    return last < 0 ? QString() : path.left(last + 1);
}

void browseFile(const QString& path) {
    qInfo().noquote() << QStringLiteral("打开文件:") + path;
    const QString folder = folderOf(path);
    qInfo().noquote() << QStringLiteral("打开目录:") + folder;
    PathOpener().browseFile({{QStringLiteral("path"), folder}}, [](std::optional<QString>) {});
}

}  // namespace browseFile
