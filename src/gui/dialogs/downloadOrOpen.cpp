/*
 * Turns a click on a cover or video row into opening the existing file's folder or starting a
 * download. The download works on a shared copy of the material, from which reportTo() reads the
 * new path once it has succeeded.
 */
#include "gui/dialogs/downloadOrOpen.h"

#include <QFileInfo>

#include "core/app/Global.h"
#include "core/download/browseFile.h"
#include "core/download/download.h"
#include "gui/kit/Overlay.h"

namespace {
// The path is passed as a function because it is not known when the download starts; it is asked
// for after success, and not at all when `downloaded` is empty.
download::Completion reportTo(std::function<void(const QString&)> downloaded,
                              std::function<QString()> newPath) {
    return [downloaded = std::move(downloaded),
            newPath = std::move(newPath)](const std::optional<QString>& failure) {
        if (failure) {
            toast::show(*failure);
            return;
        }
        if (downloaded) downloaded(newPath());
    };
}
}  // namespace

void downloadOrOpen(const BasicClass& row, const MaterialObject& material,
                    std::function<void(const QString& path)> downloaded) {
    switch (row.kind) {
        case BasicClass::Kind::Cover: {
            // A stored path is not enough: if the file has since been deleted, the check fails and
            // the cover is downloaded again.
            if (!material.imagePath.isEmpty() && QFileInfo(material.imagePath).isFile()) {
                browseFile::browseFile(material.imagePath);
                return;
            }
            auto cover = std::make_shared<MaterialObject>(material);
            download::download_materialObject_image(
                cover, global::defaultDir,
                reportTo(std::move(downloaded), [cover] { return cover->imagePath; }));
            return;
        }
        case BasicClass::Kind::Video: {
            if (!material.path.isEmpty() && QFileInfo(material.path).isFile()) {
                browseFile::browseFile(material.path);
                return;
            }
            // The download takes a list, so the one material is wrapped in one; first() in the
            // callback relies on that entry staying. The shared pointer keeps the list alive after
            // this function returns.
            auto videos = std::make_shared<QList<MaterialObject>>(QList<MaterialObject>{material});
            download::download_materialObjects_videos(
                videos, global::defaultDir,
                reportTo(std::move(downloaded), [videos] { return videos->first().path; }));
            return;
        }
        case BasicClass::Kind::Title:
        case BasicClass::Kind::Plain:
            return;
    }
}
