#include "core/download/download.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <limits>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/app/progressValues.h"
#include "core/download/fileState.h"
#include "core/download/saveBrowse.h"
#include "core/flows/freshAddress.h"
#include "core/net/netError.h"
#include "core/parse/StringUtil.h"
#include "core/store/Database.h"
#include "core/store/clients.h"
#include "core/store/materials.h"

namespace download {

std::shared_ptr<CancelToken> _cancelToken;
int _loopIndex = 0;

namespace {

const QString kStopped = QStringLiteral("已终止!");
const QString kNoSpace = QStringLiteral("磁盘空间不足");
const QString kEmptyFile = QStringLiteral("下载的文件为空");
const QString kWebPage = QStringLiteral("服务器返回的是网页,不是视频");
const QString kGone = QString::fromUtf8(kGoneText);

// The run under way, if any (one at a time: its progress dialog is modal).
std::weak_ptr<Job>& runningJob() {
    static std::weak_ptr<Job> job;
    return job;
}

Platform& current() {
    static Platform p = Platform::native();
    return p;
}

QString separator() {
    return platform().layout == Layout::Windows ? QStringLiteral("\\") : QStringLiteral("/");
}

QString timeText() {
    return QString::number(platform().now());
}

// The folder a new file goes into: a sub-folder of its own on Windows.
QString fileFolder(const QString& folder) {
    return platform().layout == Layout::Windows ? createfolder_windows(folder) : folder;
}

// Partial files that a download of this process is writing.
QSet<QString>& activePartials() {
    static QSet<QString> paths;
    return paths;
}

// Removes what a crashed run left in the save folder: in the folder itself, and on
// the Windows layout in the time-named sub-folders directly under it (a sub-folder
// left empty by that is removed too).
void removeLeftovers(const QString& saveFolder) {
    const QString root = platform().fsPath(saveFolder);
    removeStalePartials(root);
    if (platform().layout != Layout::Windows) return;
    static const QRegularExpression timeName(QStringLiteral("^[0-9]+$"));
    const QDir dir(root);
    const QFileInfoList subs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& sub : subs) {
        if (timeName.match(sub.fileName()).hasMatch() &&
            removeStalePartials(sub.absoluteFilePath()))
            QDir(root).rmdir(sub.fileName());  // only when nothing else is in it
    }
}

}  // namespace

void removeLeftoversAtStart() {
    if (!global::defaultDir || global::defaultDir->isEmpty()) return;
    removeLeftovers(*global::defaultDir);
}

namespace {

// The shared start of the three downloads: a save folder (asked for when none is
// given), which becomes the default; then the job opens its progress dialog and runs.
void start(const std::optional<QString>& folder, const QString& title,
           std::function<std::shared_ptr<Job>(const QString&)> makeJob) {
    saveBrowse::getSaveDirCall(folder,
                               [title, makeJob = std::move(makeJob)](const QString& chosen) {
                                   global::rememberDefaultDir(chosen);
                                   removeLeftovers(chosen);
                                   const std::shared_ptr<Job> job = makeJob(chosen);
                                   runningJob() = job;
                                   job->openDialog(title);
                                   job->runFrom(0);
                               });
}

// Shows a file's progress in the dialog. Without a known length the dialog gets
// NaN (an indeterminate ring) and the info line says how much has arrived.
void showProgress(const Progress& p, const QString& info) {
    qInfo().noquote() << QStringLiteral("下载进度:") + (std::isnan(p.fraction)
                                                            ? QString::number(p.received)
                                                            : QString::number(p.fraction, 'f', 3));
    progress::listener_progress = p.fraction;
    progress::listener_progressInfos =
        std::isnan(p.fraction)
            ? info + QStringLiteral(" (已接收 %1)").arg(QLocale::c().formattedDataSize(p.received))
            : info;
}

// The address to fetch. Addresses from other services and clients may hold spaces,
// Chinese or marks such as "|" and '"' that a strict reading refuses; read tolerantly,
// Qt sends them percent-encoded. Only web addresses with a host are fetched (Qt would
// also read local files for "file:"). Gives the empty address for anything else.
QUrl downloadAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();  // QUrl keeps it in lower case
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

// Whether a header the resolver named is sent as it is. The engine decides the
// encoding (none, so that the length can be checked); Qt the framing of the request.
bool isHostHeader(const QByteArray& name) {
    static const QByteArrayList kEngine = {"accept-encoding",   "host",       "content-length",
                                           "transfer-encoding", "connection", "range"};
    return !name.trimmed().isEmpty() && !kEngine.contains(name.trimmed().toLower());
}

// How many of a video's first bytes tell whether it is a web page.
constexpr qsizetype kHeadBytes = 64;

enum class Looks { WebPage, Other, Unsure };

// Whether the first bytes of a body (after white space and a byte order mark) begin
// like a web page: "<!DOCTYPE" or "<html", in any case. Unsure while they could still.
Looks looksLike(const QByteArray& head) {
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    text = text.trimmed().toLower();
    if (text.isEmpty()) return Looks::Unsure;
    for (const QByteArray& start : {QByteArray("<!doctype"), QByteArray("<html")}) {
        if (text.startsWith(start)) return Looks::WebPage;
        if (start.startsWith(text)) return Looks::Unsure;
    }
    return Looks::Other;
}

bool failed(const Progress& p) {
    return !p.finished && p.fraction == -1.0;
}

// How a finished file's path is stored: one of the store's named operations.
using SetPath = bool (*)(Database& db, const QString& key, const QString& path, QString* error);

// Writes a finished file's path into the field of its record, in the row with the
// record's key and in the record itself. A storage failure is logged and swallowed:
// the file itself is complete.
template <typename R>
void storePath(SetPath set, R& record, QString R::*field, const QString& path) {
    QString error;
    if (global::db && !set(*global::db, record.key, path, &error)) global::logFailure(error);
    record.*field = path;
}

// The file of a material's video, from its address as it is now.
Job::File videoFile(const std::shared_ptr<QList<MaterialObject>>& materials, int position,
                    const QString& folder) {
    const MaterialObject& material = materials->at(position);
    Job::File file;
    file.url = material.url;
    file.headers = freshAddress::headersFor(material.url);
    file.video = true;
    file.path = videoPath(folder, material);
    // Files of the same name formed in the same millisecond while others still arrive:
    // each gets a path of its own.
    const auto busy = [](const QString& path) {
        return activePartials().contains(QFileInfo(platform().fsPath(path)).absoluteFilePath() +
                                         QString::fromLatin1(kPartialSuffix));
    };
    const QString ending = QStringLiteral(".") + material.endStr;
    const QString stem = file.path.chopped(ending.size());
    for (int n = 2; busy(file.path); ++n) file.path = stem + QStringLiteral("_%1").arg(n) + ending;
    file.info = QStringLiteral("下载视频:") + StringUtil::substring(material.name) +
                QStringLiteral(",%1/%2").arg(position + 1).arg(materials->size());
    file.store = [materials, position, path = file.path] {
        storePath(materials::setPath, (*materials)[position], &MaterialObject::path, path);
        fileState::Watcher::instance().recheck(path);  // the cards show it at once
    };
    qInfo().noquote() << QStringLiteral("下载的地址:") + material.url;
    return file;
}

// A file that could not be formed: it fails with `text`.
Job::File failedFile(const MaterialObject& material, const QString& text) {
    Job::File file;
    file.url = material.url;
    file.failure = text;
    return file;
}

// While a new extraction runs, the dialog says so.
void showExtracting(const MaterialObject& material) {
    progress::listener_progressInfos =
        QStringLiteral("重新提取视频地址:") + StringUtil::substring(material.name);
}

// The video at `position`, once its address is fresh (freshAddress); a reply that
// says the address leads nowhere any more extracts it again once.
Job::Abort formVideo(const std::shared_ptr<QList<MaterialObject>>& materials, int position,
                     const QString& folder, const Job::Ready& ready) {
    const MaterialObject material = materials->at(position);
    if (freshAddress::isDue(material)) showExtracting(material);
    return freshAddress::withFresh(
        material,
        [materials, position, folder, ready](const MaterialObject& fresh) {
            (*materials)[position] = fresh;
            Job::File file = videoFile(materials, position, folder);
            if (!fresh.homeUrl.isEmpty()) {
                file.again = [materials, position, folder](const Job::Ready& again) {
                    const MaterialObject stale = materials->at(position);
                    showExtracting(stale);
                    return freshAddress::extractAgain(
                        stale,
                        [materials, position, folder, again](const MaterialObject& renewed) {
                            (*materials)[position] = renewed;
                            again(videoFile(materials, position, folder));
                        },
                        [stale, again](const QString& message) {
                            again(failedFile(stale, kGone + QStringLiteral("(重新提取失败:") +
                                                        message + QStringLiteral(")")));
                        },
                        freshAddress::Wait::Quiet);
                };
            }
            ready(file);
        },
        [material, ready](const QString& message) {
            ready(failedFile(material, QStringLiteral("视频地址已过期,重新提取失败:") + message));
        },
        freshAddress::Wait::Quiet);
}

std::shared_ptr<Job> videoJob(std::shared_ptr<QList<MaterialObject>> materials,
                              const QString& folder, Completion done) {
    auto next = [materials, folder](int position, const Job::Ready& ready) -> Job::Abort {
        if (position >= materials->size()) {
            ready(std::nullopt);
            return {};
        }
        _loopIndex = position + 1;
        return formVideo(materials, position, folder, ready);
    };
    return std::make_shared<Job>(std::move(next), std::move(done));
}

// A download of one file of a record, as a run of its own: a cover or an installer.
template <typename R>
struct OneFile {
    QString title;       // of the progress dialog
    QString infoPrefix;  // the dialog's information line, before the record's name
    QString addressLog;  // the log line, before the address
    QString R::*url;
    QString (*pathOf)(const QString& folder, const R& record);
    QString R::*pathField;
    SetPath setPath;
};

template <typename R>
void downloadOne(std::shared_ptr<R> record, const std::optional<QString>& folder, Completion done,
                 OneFile<R> how) {
    start(folder, how.title, [record, done, how](const QString& chosen) {
        auto next = [record, chosen, how](int position, const Job::Ready& ready) -> Job::Abort {
            if (position > 0) {
                ready(std::nullopt);
                return {};
            }
            Job::File file;
            file.url = (*record).*how.url;
            file.headers = freshAddress::headersFor(file.url);
            file.path = how.pathOf(chosen, *record);
            file.info = how.infoPrefix + StringUtil::substring(record->name);
            file.store = [record, how, path = file.path] {
                storePath(how.setPath, *record, how.pathField, path);
            };
            qInfo().noquote() << how.addressLog + file.url;
            ready(file);
            return {};
        };
        return std::make_shared<Job>(std::move(next), done);
    });
}

}  // namespace

Platform Platform::native() {
#if defined(Q_OS_WIN)
    const Layout layout = Layout::Windows;
#else
    const Layout layout = Layout::Posix;
#endif
    return Platform{layout, [] { return global::currentTimeMs(); },
                    [](const QString& path) { return path; }};
}

const Platform& platform() {
    return current();
}
void setPlatform(Platform p) {
    current() = std::move(p);
}

void CancelToken::cancel() {
    m_cancelled = true;
    if (m_reply) m_reply->cancel();
}

void CancelToken::attach(net::Reply* reply) {
    m_reply = reply;
}

QString createfolder_windows(const QString& folder) {
    const QString path = folder + QStringLiteral("\\") + timeText();
    const QString onDisk = platform().fsPath(path);
    if (!QFileInfo(onDisk).isDir() && !QDir().mkdir(onDisk)) {
        qWarning().noquote() << QStringLiteral("错误:无法创建文件夹 ") + path;
        return folder;
    }
    return path;
}

QString coverEnding(const QString& imageUrl) {
    const QString lower = imageUrl.toLower();
    if (lower.contains(QStringLiteral(".jpg"))) return QStringLiteral("jpg");
    if (lower.contains(QStringLiteral(".jepg"))) return QStringLiteral("jpeg");
    if (lower.contains(QStringLiteral(".png"))) return QStringLiteral("png");
    return QStringLiteral("jpg");
}

QString videoPath(const QString& folder, const MaterialObject& material) {
    const QString dir = fileFolder(folder);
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

QString describeFileError(const QFileDevice& file) {
    // Qt words a failed system call with the system's own text for its errno.
    const QString reason = file.errorString();
    const auto is = [&reason](int code) { return reason == qt_error_string(code); };
    if (is(ENOSPC)) return QStringLiteral("磁盘空间不足");
#ifdef EDQUOT
    if (is(EDQUOT)) return QStringLiteral("磁盘空间不足(超出配额)");
#endif
    if (is(EACCES) || is(EPERM)) return QStringLiteral("没有写入权限");
    if (is(EROFS)) return QStringLiteral("磁盘是只读的");
    if (is(ENOENT) || is(ENOTDIR)) return QStringLiteral("保存的文件夹不存在或无法创建");
    if (is(ENAMETOOLONG)) return QStringLiteral("文件名太长");
    if (is(EIO)) return QStringLiteral("磁盘读写错误");
    switch (file.error()) {
        case QFileDevice::OpenError:
            return QStringLiteral("无法创建文件");
        case QFileDevice::PermissionsError:
            return QStringLiteral("没有写入权限");
        case QFileDevice::RenameError:
            return QStringLiteral("无法把下载的文件改为它的名字");
        case QFileDevice::ResourceError:
            return QStringLiteral("磁盘空间或系统资源不足");
        default:
            return QStringLiteral("写入文件失败");
    }
}

bool removeStalePartials(const QString& folderOnDisk) {
    const QString suffix = QString::fromLatin1(kPartialSuffix);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(
        -qint64(ServiceSettings::current().downloadStallTimeoutMs));
    bool removed = false;
    const QFileInfoList files =
        QDir(folderOnDisk)
            .entryInfoList({QLatin1Char('*') + suffix},
                           QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        if (!info.fileName().endsWith(suffix) || activePartials().contains(path)) continue;
        // A live download writes at least once per stall time-out, or it fails.
        if (info.lastModified().toUTC() > cutoff) continue;
        if (QFile::remove(path)) {
            qInfo().noquote() << QStringLiteral("删除未完成的下载文件:") + path;
            removed = true;
        }
    }
    return removed;
}

// The running file: its reply, the partial file it goes into, and its stop handle.
struct Job::Transfer {
    QString path;     // as the engine forms it
    QString target;   // on this machine's file system
    QString partial;  // the target with our ending, while it is written
    QPointer<net::Reply> reply;
    std::unique_ptr<QFile> file;
    std::shared_ptr<CancelToken> token;
    ProgressFn progress;
    qint64 received = 0;
    QString writeError;
    // Why the reply is not taken as the file, found in its headers before any byte
    // is written (a web page, larger than the free space).
    QString refusal;
    bool headersChecked = false;
    bool video = false;  // a web page is not the file
    // The reply says the address no longer leads to the file: 403, 404, 410 or, for a
    // video, a web page.
    bool gone = false;
    QByteArray head;  // the body's first bytes, until it is clear whether it is a page
    bool headChecked = false;
    qint64 arrived = 0;  // the bytes the reply last said had arrived
    qint64 total = -1;   // the length, once the reply named one
    qint64 shown = -1;   // the last step of its progress the dialog showed
};

Job::Job(NextFile next, Completion done) : m_next(std::move(next)), m_done(std::move(done)) {}

Job::~Job() = default;

void Job::openDialog(const QString& title) {
    m_dialogOpen = true;
    const std::weak_ptr<Job> weak = weak_from_this();
    UiPort::current()->showProgress(title, [weak] {
        const std::shared_ptr<Job> job = weak.lock();
        if (!job || job->ended()) return;  // its run is over: nothing of it to stop
        job->stop();
        UiPort::current()->toast(kStopped);
    });
}

void Job::runFrom(int position) {
    m_position = position;
    const int lanes = std::max(1, m_lanes);
    for (int i = 0; i < lanes && !m_ended && !m_exhausted && !m_stopped; ++i) step();
}

void Job::runParallel(int lanes, int size) {
    m_lanes = std::max(1, lanes);
    m_batchSize = size;
}

void Job::step() {
    if (m_ended) return;
    if (m_stopped) return end(kStopped);
    if (!m_next) return end(std::nullopt);
    if (m_exhausted) {
        if (m_busy == 0) end(std::nullopt);
        return;
    }
    ++m_busy;
    const int position = m_position++;
    form([this, position](Ready ready) { return m_next(position, std::move(ready)); }, false);
}

void Job::laneDone() {
    --m_busy;
    if (m_lanes > 1 && !m_ended) showBatch();
    step();
}

void Job::form(const std::function<Abort(Ready)>& how, bool second) {
    // The job is kept alive by the file being formed, which holds this handler.
    const std::shared_ptr<Job> self = shared_from_this();
    const int forming = ++m_formings;
    m_forming[forming] = {};
    Abort abort = how([self, forming, second](std::optional<File> file) {
        self->onFormed(forming, std::move(file), second);
    });
    // Still being formed (it was not handed over at once): it can be stopped.
    if (const auto it = m_forming.find(forming); it != m_forming.end())
        it->second = std::move(abort);
}

void Job::onFormed(int forming, std::optional<File> file, bool second) {
    m_forming.erase(forming);
    if (m_ended) return;
    if (m_stopped) return end(kStopped);
    if (!second && !file) {
        // No further position: this lane is done, the run once every lane is.
        m_exhausted = true;
        --m_busy;
        if (m_busy == 0) end(std::nullopt);
        return;
    }
    if (!file) return fileFailed(File{}, kGone);
    if (!file->failure.isEmpty()) return fileFailed(*file, file->failure);
    run(*file, second);
}

void Job::run(const File& file, bool second) {
    // The job is kept alive by the running file, which holds this handler; the handler
    // knows its transfer once it began (it reports nothing before).
    auto mine = std::make_shared<std::weak_ptr<Transfer>>();
    *mine = begin(file, [this, file, second, mine](const Progress& p) {
        const std::shared_ptr<Transfer> t = mine->lock();
        if (p.finished) {
            if (file.store) file.store();
            m_result.downloaded += 1;
            qInfo().noquote() << QStringLiteral("下载请求成功...");
            laneDone();
        } else if (failed(p)) {
            const bool gone = !m_stopped && t && t->gone;
            if (gone && !second && file.again) {
                // The address leads nowhere any more: once more from a new extraction.
                qWarning().noquote() << QStringLiteral("下载失败,重新提取后再试一次:") + file.url +
                                            QStringLiteral(" ") + p.failure;
                form(file.again, true);
                return;
            }
            fileFailed(file, gone && second ? kGone : p.failure);
        } else if (m_lanes > 1) {
            showBatch();
        } else if (t) {
            // A new line for every thousandth of a known length, or every 256 KiB of an
            // unknown one: not one for each piece that arrives.
            constexpr qint64 kUnknownLengthStep = 256 * 1024;
            const qint64 shown = std::isnan(p.fraction) ? p.received / kUnknownLengthStep
                                                        : qint64(p.fraction * 1000);
            if (shown == t->shown) return;
            t->shown = shown;
            showProgress(p, file.info);
        }
    });
}

void Job::fileFailed(const File& file, const QString& text) {
    if (m_tally && !m_stopped) {
        m_result.failed += 1;
        qWarning().noquote() << QStringLiteral("下载失败:") + file.url + QStringLiteral(" ") + text;
        laneDone();
        return;
    }
    end(text);
}

// The dialog of a batch with files at once: how many ended of how many, and how many
// are arriving.
void Job::showBatch() {
    QList<Progress> inFlight;
    for (const std::shared_ptr<Transfer>& t : std::as_const(m_transfers))
        inFlight << Progress{false, 0, {}, std::max(t->received, t->arrived), t->total};
    const int ended = m_result.downloaded + m_result.failed;
    progress::listener_progress = batchFraction(ended, m_batchSize, inFlight);
    progress::listener_progressInfos = QStringLiteral("下载视频:已完成 %1/%2,%3 个下载中")
                                           .arg(ended)
                                           .arg(m_batchSize)
                                           .arg(inFlight.size());
}

double batchFraction(int ended, int size, const QList<Progress>& inFlight) {
    if (size <= 0) return 0;
    double done = ended;
    for (const Progress& p : inFlight)
        if (p.total > 0) done += std::clamp(double(p.received) / double(p.total), 0.0, 1.0);
    return std::clamp(done / size, 0.0, 1.0);
}

void Job::stop() {
    if (m_ended) return;
    m_stopped = true;
    // Each file in flight ends as stopped (the first ends the run), its partial removed.
    const QList<std::shared_ptr<Transfer>> running = m_transfers;
    for (const std::shared_ptr<Transfer>& t : running)
        if (t->token) t->token->cancel();
    // A new extraction under way ends as stopped.
    for (auto it = m_forming.begin(); it != m_forming.end(); it = m_forming.begin()) {
        Abort abort = std::move(it->second);
        m_forming.erase(it);
        if (abort) abort();
    }
}

void Job::keepGoingAfterFailures(std::function<void(const BatchResult&)> done) {
    m_tally = std::move(done);
}

void Job::abandon() {
    // Keeps itself alive while its end runs through the callbacks.
    const std::shared_ptr<Job> self = shared_from_this();
    const QList<std::shared_ptr<Transfer>> running = m_transfers;
    stop();
    // A reply ends at once when aborted and its end removes the partial; one that has
    // not been sent yet (or ended some other way) leaves it to be removed here.
    for (const std::shared_ptr<Transfer>& t : running) {
        if (!t->file) continue;
        t->file->close();
        if (QFile::exists(t->partial)) QFile::remove(t->partial);
        activePartials().remove(t->partial);
    }
}

bool running() {
    const std::shared_ptr<Job> job = runningJob().lock();
    return job && !job->ended();
}

void stopRunning() {
    if (const std::shared_ptr<Job> job = runningJob().lock(); job && !job->ended()) {
        qInfo().noquote() << QStringLiteral("退出前终止下载");
        job->abandon();
    }
}

// Closes the progress dialog this run opened, then reports. Files still in flight (a
// run that ends on a failure while others arrive) are stopped first.
void Job::end(const std::optional<QString>& failure) {
    if (m_ended) return;
    m_ended = true;
    const QList<std::shared_ptr<Transfer>> running = m_transfers;
    for (const std::shared_ptr<Transfer>& t : running)
        if (t->token) t->token->cancel();
    if (m_dialogOpen) {
        m_dialogOpen = false;
        UiPort::current()->dismissProgress();
    }
    if (failure) qWarning().noquote() << *failure;
    m_result.stopped = m_stopped;
    if (m_done) m_done(failure);
    if (m_tally) m_tally(m_result);
}

void Job::fetch(const QString& url, const QString& path, ProgressFn progress) {
    File file;
    file.url = url;
    file.path = path;
    fetch(file, std::move(progress));
}

void Job::fetch(const File& file, ProgressFn progress) {
    begin(file, std::move(progress));
}

// A file in flight no longer counts among the job's.
void Job::release(const std::shared_ptr<Transfer>& t) {
    m_transfers.removeOne(t);
}

std::shared_ptr<Job::Transfer> Job::begin(const File& file, ProgressFn progress) {
    const QString& url = file.url;
    const QString& path = file.path;
    auto t = std::make_shared<Transfer>();
    t->video = file.video;
    m_transfers.append(t);
    t->token = std::make_shared<CancelToken>();
    _cancelToken = t->token;
    t->progress = std::move(progress);
    t->path = path;
    t->target = QFileInfo(platform().fsPath(path)).absoluteFilePath();
    t->partial = t->target + QString::fromLatin1(kPartialSuffix);
    qInfo().noquote() << QStringLiteral("下载路径:") + path;

    const QString dir = QFileInfo(t->target).absolutePath();
    QDir().mkpath(dir);
    // Stale partial files of a folder are removed once per run, when its first file
    // starts there: a run writes each of its own while it lasts.
    if (!m_swept.contains(dir)) {
        removeStalePartials(dir);
        m_swept.insert(dir);
    }
    const QUrl address = downloadAddress(url);
    if (address.isEmpty()) {
        qWarning().noquote() << QStringLiteral("无效的下载地址:") + url;
        failLater(t, QStringLiteral("请求错误:无效的下载地址"));
        return t;
    }
    // Unbuffered: a failed write (a full disk) shows at once, with the system's reason.
    t->file = std::make_unique<QFile>(t->partial);
    if (!t->file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning().noquote() << QStringLiteral("错误:无法写入 ") + t->partial +
                                    QStringLiteral(": ") + t->file->errorString();
        failLater(t, QStringLiteral("无法写入文件:") + describeFileError(*t->file));
        return t;
    }
    activePartials().insert(t->partial);

    net::Request request;
    request.url = address;
    // Without compression the bytes written must equal the announced length.
    request.headers = {{"Accept-Encoding", "identity"}};
    for (const auto& [name, value] : file.headers)
        if (isHostHeader(name)) request.headers.append({name, value});
    const ServiceSettings& settings = ServiceSettings::current();
    request.stallMs = settings.downloadStallTimeoutMs;
    // A server that trickles (a byte now and then, never nothing for the stall
    // time-out) ends too.
    request.lowSpeedBytes = settings.downloadLowSpeedBytes;
    request.lowSpeedWindowMs = settings.downloadLowSpeedWindowMs;
    request.streaming = true;
    request.readBufferBytes = kReadBufferBytes;
    net::Reply* reply = net::send(request);
    t->reply = reply;
    t->token->attach(reply);

    const std::shared_ptr<Job> self = shared_from_this();
    QObject::connect(reply, &net::Reply::headers, reply, [self, t] { self->checkHeaders(*t); });
    QObject::connect(reply, &net::Reply::chunk, reply,
                     [self, t](const QByteArray& chunk) { self->write(*t, chunk); });
    QObject::connect(reply, &net::Reply::progress, reply, [t](qint64 got, qint64 total) {
        if (t->token->cancelled()) return;
        t->arrived = got;
        t->total = total;
        const double fraction =
            total > 0 ? double(got) / double(total) : std::numeric_limits<double>::quiet_NaN();
        t->progress(Progress{false, fraction, {}, got, total});
    });
    QObject::connect(reply, &net::Reply::finished, reply,
                     [self, t](const net::Result& result) { self->finishTransfer(t, result); });
    return t;
}

// Looks at a successful reply's headers before its body is written: a web page is not
// the video, and a length that does not fit on the disk is refused at once instead of
// filling it. Either aborts the reply. (A body compressed although the request asked
// for the bytes as they are never gets this far: the client refuses it.)
void Job::checkHeaders(Transfer& t) {
    net::Reply* reply = t.reply;
    if (!reply || t.headersChecked || !t.refusal.isEmpty()) return;
    const int code = reply->status();
    if (code <= 0) return;  // the headers have not arrived yet
    t.headersChecked = true;
    if (code < 200 || code > 299) return;  // a failure of its own, reported at the end

    if (t.video && reply->rawHeader("Content-Type").trimmed().toLower().startsWith("text/html")) {
        qWarning().noquote() << QStringLiteral("服务器返回的是网页(Content-Type text/html)");
        t.refusal = kWebPage;
        t.gone = true;
    } else if (const qint64 length = reply->contentLength(); length >= 0) {
        const qint64 free = freeSpace(QFileInfo(t.partial).absolutePath(), length);
        if (free >= 0 && length > free) {
            qWarning().noquote()
                << QStringLiteral("磁盘空间不足:需要 %1 字节,可用 %2 字节").arg(length).arg(free);
            t.refusal = kNoSpace;
        }
    }
    if (!t.refusal.isEmpty()) reply->cancel();
}

// Reading the free space reads the system's mount table: once per run and folder, less
// what the run wrote since, is enough while that leaves room for the file; when it does
// not (or files of the run were removed since), it is read anew, and only a fresh
// figure refuses a file.
qint64 Job::freeSpace(const QString& dir, qint64 needed) {
    if (dir == m_spaceDir && m_spaceFree >= 0) {
        const qint64 left = m_spaceFree - (m_written - m_writtenAtMeasure);
        if (left >= needed) return left;
    }
    const QStorageInfo storage(dir);
    m_spaceDir = dir;
    m_writtenAtMeasure = m_written;
    m_spaceFree = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
    return m_spaceFree;
}

void Job::write(Transfer& t, const QByteArray& chunk) {
    net::Reply* reply = t.reply;
    if (!reply || !t.writeError.isEmpty() || !t.refusal.isEmpty()) return;
    if (!t.headersChecked) checkHeaders(t);
    if (!t.refusal.isEmpty()) return;
    // Only a successful reply's body is taken as the file; another's tells nothing.
    if (t.video && !t.headChecked && reply->status() >= 200 && reply->status() <= 299) {
        t.head += chunk.left(kHeadBytes - t.head.size());
        const Looks looks = looksLike(t.head);
        if (looks == Looks::WebPage) {
            qWarning().noquote() << QStringLiteral("服务器返回的是网页(正文以 HTML 开头)");
            t.refusal = kWebPage;
            t.gone = true;
            reply->cancel();
            return;
        }
        t.headChecked = looks == Looks::Other || t.head.size() >= kHeadBytes;
    }
    qint64 written = t.file->write(chunk);
    if (written >= 0 && written < chunk.size()) {
        // A short write sets no error of its own (the disk filled up in the
        // middle of the chunk): writing the rest fails with the reason.
        const qint64 rest = t.file->write(chunk.constData() + written, chunk.size() - written);
        if (rest > 0) written += rest;
    }
    if (written != chunk.size()) {
        qWarning().noquote() << QStringLiteral("错误:无法写入 ") + t.partial +
                                    QStringLiteral(": ") + t.file->errorString();
        t.writeError = QStringLiteral("无法写入文件:") + describeFileError(*t.file);
        reply->cancel();
        return;
    }
    t.received += chunk.size();
    m_written += chunk.size();
    if (t.total < 0) t.total = reply->contentLength();
    // Qt reports progress at most every 100 ms: a batch with files at once counts what
    // was written, so a file that pauses shows how far it came.
    if (m_lanes > 1) showBatch();
}

void Job::finishTransfer(const std::shared_ptr<Transfer>& t, const net::Result& result) {
    release(t);
    t->file->close();
    activePartials().remove(t->partial);

    const qint64 announced = result.contentLength;
    QString failure;
    if (t->token->cancelled()) {
        failure = kStopped;
    } else if (!t->refusal.isEmpty()) {
        failure = t->refusal;
    } else if (!t->writeError.isEmpty()) {
        failure = t->writeError;
    } else if (result.end == net::Result::End::Stalled ||
               result.code == QNetworkReply::TimeoutError) {
        failure = netError::requestError(QStringLiteral("下载超时,服务器长时间没有发送数据"));
    } else if (!result.ok()) {
        failure = netError::requestError(result.message);
        t->gone = result.end == net::Result::End::Http &&
                  (result.status == 403 || result.status == 404 || result.status == 410);
    } else if (result.status == 204) {
        failure = kEmptyFile;  // no content, whatever length its headers name
    } else if (announced >= 0 && t->received != announced) {
        // Qt may end a reply whose connection closed early without an error.
        failure = netError::requestError(
            QStringLiteral("下载不完整,服务器提前断开了连接(收到 %1 字节,应有 %2 字节)")
                .arg(t->received)
                .arg(announced));
    } else if (t->received == 0) {
        // A 204, or a length of 0: no video, cover or installer is empty.
        failure = kEmptyFile;
    }
    if (!failure.isEmpty()) {
        if (!result.detail.isEmpty())
            qWarning().noquote() << QStringLiteral("下载失败:") + result.detail;
        t->file->remove();
        t->progress(Progress{false, -1.0, failure, t->received, announced});
        return;
    }
    QFile::remove(t->target);  // a file of the same path is replaced
    if (!t->file->rename(t->target)) {
        qWarning().noquote() << QStringLiteral("错误:无法重命名 ") + t->partial +
                                    QStringLiteral(": ") + t->file->errorString();
        const QString text = QStringLiteral("无法写入文件:") + describeFileError(*t->file);
        t->file->remove();
        t->progress(Progress{false, -1.0, text, t->received, announced});
        return;
    }
    qInfo().noquote() << QStringLiteral("下载完成回应...");
    t->progress(Progress{true, 1.0, {}, t->received, t->received});
}

// Reports a failure found before the request was sent on a later turn of the event
// loop, like every other outcome.
void Job::failLater(const std::shared_ptr<Transfer>& t, const QString& text) {
    if (t->file) t->file->remove();
    const std::shared_ptr<Job> self = shared_from_this();
    QTimer::singleShot(0, [self, t, text] {
        self->release(t);
        t->progress(Progress{false, -1.0, t->token->cancelled() ? kStopped : text, 0, -1});
    });
}

void download(const QString& url, const QString& path, ProgressFn progress) {
    std::make_shared<Job>(Job::NextFile{}, Completion{})->fetch(url, path, std::move(progress));
}

void download_materialObjects_videos(std::shared_ptr<QList<MaterialObject>> materials,
                                     const std::optional<QString>& folder, Completion done) {
    start(folder, QStringLiteral("下载视频"), [materials, done](const QString& chosen) {
        _loopIndex = 0;
        return videoJob(materials, chosen, done);
    });
}

void download_selected(std::shared_ptr<QList<MaterialObject>> materials,
                       std::function<void(const BatchResult&)> done) {
    start(global::defaultDir, QStringLiteral("下载视频"), [materials, done](const QString& chosen) {
        _loopIndex = 0;
        const std::shared_ptr<Job> job = videoJob(materials, chosen, {});
        job->runParallel(ServiceSettings::current().downloadParallel, int(materials->size()));
        job->keepGoingAfterFailures([done](const BatchResult& result) {
            // A stop has said "已终止!" already.
            if (!result.stopped) UiPort::current()->toast(batchSummary(result));
            if (done) done(result);
        });
        return job;
    });
}

QString batchSummary(const BatchResult& result) {
    return QStringLiteral("已下载 %1 个,失败 %2 个").arg(result.downloaded).arg(result.failed);
}

void _download_materialObjects_example(std::shared_ptr<QList<MaterialObject>> materials,
                                       const QString& folder, Completion done) {
    videoJob(materials, folder, std::move(done))->runFrom(_loopIndex);
}

void download_materialObject_image(std::shared_ptr<MaterialObject> material,
                                   const std::optional<QString>& folder, Completion done) {
    downloadOne(
        std::move(material), folder, std::move(done),
        OneFile<MaterialObject>{QStringLiteral("下载视频"), QStringLiteral("下载封面:"),
                                QStringLiteral("下载封面的地址:"), &MaterialObject::imageUrl,
                                coverPath, &MaterialObject::imagePath, materials::setImagePath});
}

void download_clientObject(std::shared_ptr<ClientObject> client,
                           const std::optional<QString>& folder, Completion done) {
    downloadOne(std::move(client), folder, std::move(done),
                OneFile<ClientObject>{QStringLiteral("下载应用"), QStringLiteral("下载:"),
                                      QStringLiteral("下载的地址:"), &ClientObject::url, clientPath,
                                      &ClientObject::path, clients::setPath});
}

}  // namespace download
