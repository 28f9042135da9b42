#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/Objects.h"

class QNetworkReply;

// Fetches videos, covers and client installers into the save folder with the
// progress dialog, and writes each finished file's path into its record.
namespace download {

// How file paths are laid out. Windows puts every file into a sub-folder of its
// own named by the time; other systems put files straight into the save folder.
enum class Layout { Windows, Posix };

// The platform the engine works against; tests replace it.
struct Platform {
    Layout layout;
    std::function<qint64()> now;  // milliseconds since the epoch, read anew at each use
    // Maps a path as the engine forms it to the path on this machine's file system
    // (identity for the real platform).
    std::function<QString(const QString&)> fsPath;

    static Platform native();
};
const Platform& platform();
void setPlatform(Platform platform);

// One file's progress: bytes received (fraction = received / total, NaN while the
// total is unknown), finished (fraction 1), or failed (fraction -1 and the text).
struct Progress {
    bool finished = false;
    double fraction = 0;
    QString failure;
    qint64 received = 0;
    qint64 total = -1;
};
using ProgressFn = std::function<void(const Progress&)>;
// Called once: with nothing on success, or with the failure text.
using Completion = std::function<void(const std::optional<QString>& failure)>;

// The stop handle of the running download.
class CancelToken {
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }
    void attach(QNetworkReply* reply);

private:
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};

extern std::shared_ptr<CancelToken> _cancelToken;
extern int _loopIndex;

// Measured on loopback: 256 KiB keeps pace with curl; 1 MiB was slower and uneven.
inline constexpr qint64 kReadBufferBytes = 256 * 1024;

void download_materialObjects_videos(std::shared_ptr<QList<MaterialObject>> materials,
                                     const std::optional<QString>& folder, Completion done);
void download_materialObject_image(std::shared_ptr<MaterialObject> material,
                                   const std::optional<QString>& folder, Completion done);
void download_clientObject(std::shared_ptr<ClientObject> client,
                           const std::optional<QString>& folder, Completion done);

// Downloads one address to a file with a fresh stop handle.
void download(const QString& url, const QString& path, ProgressFn progress);

// Makes the sub-folder "<folder>\<T>" and returns it, or the folder itself when it
// cannot be made.
QString createfolder_windows(const QString& folder);

void _download_materialObjects_example(std::shared_ptr<QList<MaterialObject>> materials,
                                       const QString& folder, Completion done);

// File names.
QString coverEnding(const QString& imageUrl);
QString videoPath(const QString& folder, const MaterialObject& material);
QString coverPath(const QString& folder, const MaterialObject& material);
QString clientPath(const QString& folder, const ClientObject& client);

}  // namespace download
