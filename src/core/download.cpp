/*
 * Downloads files one at a time, shows their progress and records where each was saved. A public
 * entry point goes through start(), which settles the save folder and opens the dialog, then forms
 * a path and calls download(). That function returns at once and reports through its callback,
 * which updates the dialog or, on the last report, leads to the stored path and finish(). A batch
 * chains itself: one video's success callback starts the next. The stop action and the transfer
 * share _cancelToken, and _loopIndex holds the batch position, so runs must not overlap.
 */
#include "core/download.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

#include "core/Database.h"
#include "core/Global.h"
#include "core/Preferences.h"
#include "core/StringUtil.h"
#include "core/UiPort.h"
#include "core/progressValues.h"
#include "core/saveBrowse.h"

namespace download {

std::shared_ptr<CancelToken> _cancelToken;
int _loopIndex = 0;

namespace {

Platform& current() {
    static Platform p = Platform::native();
    return p;
}

QString separator() {
    return platform().layout == Layout::Windows ? QStringLiteral("\\") : QStringLiteral("/");
}

QString timeText() { return QString::number(platform().now()); }

// The folder a new file goes into: a sub-folder of its own on Windows.
QString fileFolder(const QString& folder) {
    return platform().layout == Layout::Windows ? createfolder_windows(folder) : folder;
}

// The shared start of the three downloads: a save folder (asked for when none is
// given), which becomes the default, and the progress dialog with its stop action.
void start(const std::optional<QString>& folder, const QString& title,
           std::function<void(const QString&)> body) {
    // The rest waits in this callback because the folder may have to be asked for. The dialog is
    // open before body starts a transfer, so the first progress report has somewhere to go.
    saveBrowse::getSaveDirCall(folder, [title, body = std::move(body)](const QString& chosen) {
        global::defaultDir = chosen;
        if (global::sharedPreferences)
            global::sharedPreferences->setValue(QString::fromUtf8(prefs::kDefaultDir), chosen);
        UiPort::current()->showProgress(title, [] {
            // The token is looked up when the user stops, not when the dialog opens: this run has
            // no download yet at that point, and a batch makes a new token for each file.
            if (_cancelToken) _cancelToken->cancel();
            UiPort::current()->toast(QStringLiteral("已终止!"));
        });
        body(chosen);
    });
}

// Closes the progress dialog, then reports.
void finish(const Completion& done, const std::optional<QString>& failure) {
    UiPort::current()->dismissProgress();
    if (failure) qWarning().noquote() << *failure;
    if (done) done(failure);
}

// Shows a file's progress in the dialog. Without a known length the dialog gets
// NaN (an indeterminate ring) and the info line says how much has arrived.
void showProgress(const Progress& p, const QString& info) {
    qInfo().noquote() << QStringLiteral("下载进度:") +
                             (std::isnan(p.fraction) ? QString::number(p.received)
                                                     : QString::number(p.fraction, 'f', 3));
    progress::listener_progress = p.fraction;
    progress::listener_progressInfos =
        std::isnan(p.fraction)
            ? info + QStringLiteral(" (已接收 %1)").arg(QLocale::c().formattedDataSize(p.received))
            : info;
}

// An exact comparison is enough because failures set the literal -1.0. NaN compares unequal to it,
// so a file of unknown length counts as still running.
bool failed(const Progress& p) { return !p.finished && p.fraction == -1.0; }

void writeField(const char* table, const char* column, const QString& key, const QString& value) {
    // Without a database the path is not persisted, and a failed update is only logged. Neither
    // turns a finished download into a failure.
    if (!global::db) return;
    const QString err = global::db->update(QString::fromLatin1(table),
                                           {{QString::fromLatin1(column), value}},
                                           QStringLiteral("key == ?"), {key});
    if (!err.isEmpty()) qWarning().noquote() << QStringLiteral("错误:") + err;
}

// Reports a failure of download() on a later turn of the event loop, like every
// other outcome.
void failLater(const ProgressFn& progress, const QString& text) {
    QTimer::singleShot(0, [progress, text] { progress(Progress{false, -1.0, text, 0, -1}); });
}

}  // namespace

Platform Platform::native() {
#if defined(Q_OS_WIN)
    const Layout layout = Layout::Windows;
#else
    const Layout layout = Layout::Posix;
#endif
    return Platform{layout, [] { return QDateTime::currentMSecsSinceEpoch(); },
                    [](const QString& path) { return path; }};
}

const Platform& platform() { return current(); }
void setPlatform(Platform p) { current() = std::move(p); }

void CancelToken::cancel() {
    // The flag is set before abort() because abort() emits finished synchronously, and that
    // handler reads the flag to report a stop instead of a network error.
    m_cancelled = true;
    if (m_reply) m_reply->abort();
}

void CancelToken::attach(QNetworkReply* reply) { m_reply = reply; }

QString createfolder_windows(const QString& folder) {
    const QString path = folder + QStringLiteral("\\") + timeText();
    const QString onDisk = platform().fsPath(path);
    // mkdir makes one level only, so a missing save folder ends in the fallback, and download()
    // creates that folder later. A sub-folder that already exists for the same millisecond is
    // reused.
    if (!QFileInfo(onDisk).isDir() && !QDir().mkdir(onDisk)) {
        qWarning().noquote() << QStringLiteral("错误:无法创建文件夹 ") + path;
        return folder;
    }
    return path;
}

QString coverEnding(const QString& imageUrl) {
    const QString lower = imageUrl.toLower();
    // The whole address is searched, so an ending before a query still counts: "a.PNG?w=2" gives
    // "png". The order of the tests decides when several endings occur.
    if (lower.contains(QStringLiteral(".jpg"))) return QStringLiteral("jpg");
    if (lower.contains(QStringLiteral(".jepg"))) return QStringLiteral("jpeg");
    if (lower.contains(QStringLiteral(".png"))) return QStringLiteral("png");
    return QStringLiteral("jpg");
}

QString videoPath(const QString& folder, const MaterialObject& material) {
    // On Windows this creates the sub-folder, so forming a path changes the disk and is done once
    // per file.
    const QString dir = fileFolder(folder);
    // With the Posix layout, folder "/v", a name that is "a" after biaozhunhua, time 1700000000000
    // and ending "mp4" give "/v/a_1700000000000.mp4".
    return dir + separator() + StringUtil::biaozhunhua(material.name) + QStringLiteral("_") +
           timeText() + QStringLiteral(".") + material.endStr;
}

QString coverPath(const QString& folder, const MaterialObject& material) {
    const QString dir = fileFolder(folder);
    return dir + separator() + timeText() + QStringLiteral(".") + coverEnding(material.imageUrl);
}

QString clientPath(const QString& folder, const ClientObject& client) {
    const QString dir = fileFolder(folder);
    return dir + separator() + timeText() + QStringLiteral(".") + client.endStr;
}

void download(const QString& url, const QString& path, ProgressFn progress) {
    auto token = std::make_shared<CancelToken>();
    _cancelToken = token;
    qInfo().noquote() << QStringLiteral("下载路径:") + path;

    // The file is written under a temporary name and takes its own name only when
    // complete, so a stopped or failed download never leaves a file that looks whole.
    const QString target = platform().fsPath(path);
    const QString partial = target + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(target).absolutePath());
    auto file = std::make_shared<QFile>(partial);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failLater(progress, QStringLiteral("无法写入文件 %1: %2").arg(path, file->errorString()));
        return;
    }
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty()) {
        file->close();
        file->remove();
        failLater(progress, QStringLiteral("请求错误:无效的下载地址 ") + url);
        return;
    }

    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(QNetworkRequest(address));
    // With a bounded buffer Qt stops reading from the network while the disk lags, instead of
    // holding a whole video in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    token->attach(reply);
    auto writeError = std::make_shared<QString>();
    auto received = std::make_shared<qint64>(0);

    auto drain = [reply, file, writeError, received] {
        // The writeError test also guards re-entry: abort() below runs the finished handler
        // synchronously, and that handler calls drain again.
        while (reply->bytesAvailable() > 0 && writeError->isEmpty()) {
            const QByteArray chunk = reply->read(kReadBufferBytes);
            if (file->write(chunk) != chunk.size()) {
                *writeError = QStringLiteral("无法写入文件: ") + file->errorString();
                reply->abort();
                return;
            }
            *received += chunk.size();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [token, progress](qint64 got, qint64 total) {
                         if (token->cancelled()) return;
                         // 512 of 2048 bytes gives 0.25. Qt passes -1 for an unknown length, which
                         // becomes NaN here.
                         const double fraction = total > 0 ? double(got) / double(total)
                                                           : std::numeric_limits<double>::quiet_NaN();
                         progress(Progress{false, fraction, {}, got, total});
                     });
    QObject::connect(
        reply, &QNetworkReply::finished, manager,
        [reply, manager, file, token, writeError, received, drain, partial, target, path, progress] {
            // Bytes can still sit in the read buffer when the reply finishes, so they are written
            // before the file is closed. After a stop the file is discarded, so they are left.
            if (!token->cancelled()) drain();
            file->close();
            reply->deleteLater();
            manager->deleteLater();
            auto fail = [&](const QString& text) {
                file->remove();
                progress(Progress{false, -1.0, text, *received, -1});
            };
            // The order of these tests matters: a stop and a write error both abort the reply,
            // which then carries a cancellation error of its own, so their reasons come first.
            if (token->cancelled()) return fail(QStringLiteral("已终止!"));
            if (!writeError->isEmpty()) return fail(*writeError);
            if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString());
            // QFile::rename does not overwrite, so the old file has to go first. It is kept until
            // the transfer has ended without an error.
            QFile::remove(target);  // a file of the same path is replaced
            if (!file->rename(target))
                return fail(QStringLiteral("无法写入文件 %1: %2").arg(path, file->errorString()));
            qInfo().noquote() << QStringLiteral("下载完成回应...");
            progress(Progress{true, 1.0, {}, *received, *received});
        });
}

void download_materialObjects_videos(std::shared_ptr<QList<MaterialObject>> materials,
                                     const std::optional<QString>& folder, Completion done) {
    start(folder, QStringLiteral("下载视频"), [materials, done](const QString& chosen) {
        // Without this reset the batch would go on from the position where the previous one ended.
        _loopIndex = 0;
        _download_materialObjects_example(materials, chosen, done);
    });
}

void _download_materialObjects_example(std::shared_ptr<QList<MaterialObject>> materials,
                                       const QString& folder, Completion done) {
    // An empty list gets here on the first call and counts as success.
    if (_loopIndex >= materials->size()) {
        finish(done, std::nullopt);
        return;
    }
    // The callback needs its own index because _loopIndex has moved on by the time the result
    // arrives. Of three videos, the first has index 0 and shows "1/3".
    const int index = _loopIndex;
    _loopIndex += 1;
    const MaterialObject& material = materials->at(index);
    const QString path = videoPath(folder, material);
    const QString info = QStringLiteral("下载视频:") + StringUtil::substring(material.name) +
                         QStringLiteral(",%1/%2").arg(_loopIndex).arg(materials->size());
    qInfo().noquote() << QStringLiteral("下载的地址:") + material.url;
    download(material.url, path, [materials, folder, done, index, path, info](const Progress& p) {
        if (p.finished) {
            MaterialObject& m = (*materials)[index];
            m.path = path;
            writeField(MaterialObject::kTable, "path", m.key, path);
            qInfo().noquote() << QStringLiteral("下载请求成功...");
            // The call stack does not grow with the list: download() returns before its callback
            // runs, so each step starts from the event loop.
            _download_materialObjects_example(materials, folder, done);
        } else if (failed(p)) {
            // The first failure or stop ends the batch. Videos before it keep their stored paths,
            // and later ones are not tried.
            finish(done, p.failure);
        } else {
            showProgress(p, info);
        }
    });
}

namespace {
// One cover or installer: download, then store its path and close the dialog.
void downloadSingle(const QString& url, const QString& path, const QString& info,
                    std::function<void()> store, Completion done) {
    download(url, path, [info, store, done](const Progress& p) {
        if (p.finished) {
            // Runs before finish(), so the record already holds its path when done is called.
            store();
            finish(done, std::nullopt);
        } else if (failed(p)) {
            finish(done, p.failure);
        } else {
            showProgress(p, info);
        }
    });
}
}  // namespace

void download_materialObject_image(std::shared_ptr<MaterialObject> material,
                                   const std::optional<QString>& folder, Completion done) {
    start(folder, QStringLiteral("下载视频"), [material, done](const QString& chosen) {
        const QString path = coverPath(chosen, *material);
        qInfo().noquote() << QStringLiteral("下载封面的地址:") + material->imageUrl;
        downloadSingle(
            material->imageUrl, path, QStringLiteral("下载封面:") + StringUtil::substring(material->name),
            [material, path] {
                // A storage failure here does not keep imagePath from being set on the object in
                // memory.
                writeField(MaterialObject::kTable, "imagePath", material->key, path);
                material->imagePath = path;
            },
            done);
    });
}

void download_clientObject(std::shared_ptr<ClientObject> client,
                           const std::optional<QString>& folder, Completion done) {
    // The callbacks share ownership of the client, so it stays alive if the caller drops it while
    // the folder is being chosen or the file is arriving.
    start(folder, QStringLiteral("下载应用"), [client, done](const QString& chosen) {
        const QString path = clientPath(chosen, *client);
        qInfo().noquote() << QStringLiteral("下载的地址:") + client->url;
        downloadSingle(
            client->url, path, QStringLiteral("下载:") + StringUtil::substring(client->name),
            [client, path] {
                writeField(ClientObject::kTable, "path", client->key, path);
                client->path = path;
            },
            done);
    });
}

}  // namespace download
