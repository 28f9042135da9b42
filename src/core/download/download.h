#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/net/http.h"
#include "core/parse/resolution.h"
#include "core/store/Objects.h"

class QFileDevice;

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
// The failure of a video whose address still leads nowhere after a new extraction.
inline constexpr char kGoneText[] = "视频可能已被删除或需要登录";

// Called once: with nothing on success, or with the failure text.
using Completion = std::function<void(const std::optional<QString>& failure)>;

// How a batch ended: the files fetched, the files that failed, and whether the user
// stopped it (the files after the stop were not fetched).
struct BatchResult {
    int downloaded = 0;
    int failed = 0;
    bool stopped = false;
};

// The stop handle of the running file.
class CancelToken {
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }
    void attach(net::Reply* reply);

private:
    bool m_cancelled = false;
    QPointer<net::Reply> m_reply;
};

// A file is written under its own name plus this ending and takes its own name only
// when complete. A file with this ending was left by a download that never ended.
inline constexpr char kPartialSuffix[] = ".vidrake-download";

// One run of the engine: a batch of videos, a cover or an installer. It owns the
// running file (its reply, partial file and stop handle), the position in the batch
// and the progress dialog it opened, whose stop button stops this run and no other.
// It reports each file's progress and ends once, with success or a failure text.
class Job : public std::enable_shared_from_this<Job> {
public:
    struct File;
    // Hands over the file at a position of the run once it is formed, or nothing when
    // the run is complete.
    using Ready = std::function<void(std::optional<File> file)>;
    // Stops forming a file (a new extraction under way): its Ready then gets a file
    // that failed. Empty when there is nothing to stop.
    using Abort = std::function<void()>;

    // One file of the run, formed when its turn comes (its path reads the clock then;
    // a video's address is made fresh first, see freshAddress).
    struct File {
        QString url;
        QString path;
        QString info;                 // the dialog's information line while it arrives
        std::function<void()> store;  // writes the path into its record once complete
        // Sent with the request besides the engine's own: the headers the resolver
        // named for the address (Referer, User-Agent, Cookie...), never more.
        parse::Headers headers;
        // A video is expected: a reply that is a web page (Content-Type text/html, or a
        // body that begins with "<!DOCTYPE" or "<html") is not taken as the file.
        bool video = false;
        // After a reply that says the address no longer leads to the video (403, 404,
        // 410, a web page): forms the file again from a new extraction, once. Empty:
        // no second try.
        std::function<Abort(Ready)> again;
        // The file could not be formed (its new extraction failed): it fails with this
        // text and nothing is fetched.
        QString failure;
    };
    // Forms the file at a position of the run and hands it to `ready` (at once or
    // later); nothing when the run is complete.
    using NextFile = std::function<Abort(int position, Ready ready)>;

    // Jobs live in a shared_ptr: the running file keeps its job alive.
    Job(NextFile next, Completion done);
    ~Job();

    // Opens the progress dialog for this run; it is closed when the run ends.
    void openDialog(const QString& title);
    // Runs the files from a position of the batch, one after another (or `lanes` at
    // once, see runParallel).
    void runFrom(int position);
    // Keeps up to `lanes` files of a batch of `size` in flight (through the one access
    // manager, whose connections to a server serve file after file). The dialog then
    // shows the batch's progress (batchFraction) instead of one file's.
    void runParallel(int lanes, int size);
    // Fetches one address to a file; `progress` gets the file's reports.
    void fetch(const QString& url, const QString& path, ProgressFn progress);
    void fetch(const File& file, ProgressFn progress);
    // The user's stop: the running file ends with "已终止!" and no further one starts.
    void stop();
    bool ended() const { return m_ended; }
    // A file that fails no longer ends the run: it is counted and the next one starts.
    // `done` then gets the tally when the run ends (besides the completion).
    void keepGoingAfterFailures(std::function<void(const BatchResult&)> done);
    // The user's stop, with the partial file of the running file removed before it
    // returns (the application may exit right after).
    void abandon();

private:
    struct Transfer;
    // Starts a lane on the next position of the run.
    void step();
    // A lane's file ended (fetched or failed, and counted): the lane takes the next.
    void laneDone();
    // Forms the file at a position (or again, after a new extraction) for a lane.
    void form(const std::function<Abort(Ready)>& how, bool second);
    // A file was formed: the first time for its position, or `second` after a new
    // extraction.
    void onFormed(int forming, std::optional<File> file, bool second);
    void run(const File& file, bool second);
    void fileFailed(const File& file, const QString& text);
    void end(const std::optional<QString>& failure);
    std::shared_ptr<Transfer> begin(const File& file, ProgressFn progress);
    void write(Transfer& t, const QByteArray& chunk);
    void checkHeaders(Transfer& t);
    void finishTransfer(const std::shared_ptr<Transfer>& t, const net::Result& result);
    void failLater(const std::shared_ptr<Transfer>& t, const QString& text);
    void release(const std::shared_ptr<Transfer>& t);
    void showBatch();
    // The free bytes of the disk of `dir` for a file of `needed` bytes, -1 when unknown.
    qint64 freeSpace(const QString& dir, qint64 needed);

    NextFile m_next;
    Completion m_done;
    int m_position = 0;
    bool m_dialogOpen = false;
    bool m_stopped = false;
    bool m_ended = false;
    // The files in flight, in the order they started.
    QList<std::shared_ptr<Transfer>> m_transfers;
    // The files being formed, each with its stop (empty when it has none).
    std::map<int, Abort> m_forming;
    int m_formings = 0;
    int m_lanes = 1;
    int m_batchSize = 0;
    int m_busy = 0;            // lanes forming or fetching a file
    bool m_exhausted = false;  // the run has no further position
    std::function<void(const BatchResult&)> m_tally;
    BatchResult m_result;
    // The folders whose stale partial files this run removed (once each, not per file).
    QSet<QString> m_swept;
    // The free space last read from the system (once per run and folder, not per file)
    // and the bytes this run had written then and has written since.
    QString m_spaceDir;
    qint64 m_spaceFree = -1;
    qint64 m_writtenAtMeasure = 0;
    qint64 m_written = 0;
};

// The progress of a batch with files in flight at once: the files that ended (fetched
// or failed) plus the part of each file in flight that arrived (nothing of one whose
// length is unknown), over the batch's size; between 0 and 1.
double batchFraction(int ended, int size, const QList<Progress>& inFlight);

// Whether a run (a batch of videos, a cover or an installer) is under way: from the
// moment its save folder is known until it ends.
bool running();
// Stops the running run, as its stop button does, and removes the partial file of
// the file it was writing before it returns. Does nothing when none runs.
void stopRunning();

// The handle of the running file and the position of the next video in a batch.
extern std::shared_ptr<CancelToken> _cancelToken;
extern int _loopIndex;

// How much Qt holds unread for a download. Each time the engine takes some, Qt's network
// thread and this one wake each other: 512 KiB halves those wake-ups against 256 KiB
// and was as fast or faster than 256 KiB and 1 MiB on loopback (bench_download), for a
// batch of small files and for one large file alike, at a peak of about 18 MB.
inline constexpr qint64 kReadBufferBytes = 512 * 1024;

void download_materialObjects_videos(std::shared_ptr<QList<MaterialObject>> materials,
                                     const std::optional<QString>& folder, Completion done);
void download_materialObject_image(std::shared_ptr<MaterialObject> material,
                                   const std::optional<QString>& folder, Completion done);
void download_clientObject(std::shared_ptr<ClientObject> client,
                           const std::optional<QString>& folder, Completion done);

// The batch download of the task-groups page: the videos of `materials`, one after
// another, into the save folder the user chose (asked for with the folder dialog when
// none is chosen yet; nothing happens when it is cancelled). A file that fails does
// not end the batch. It ends with the toast "已下载 N 个,失败 M 个" ("已终止!" when
// the user stopped it), then `done` runs.
void download_selected(std::shared_ptr<QList<MaterialObject>> materials,
                       std::function<void(const BatchResult&)> done);
// "已下载 N 个,失败 M 个"
QString batchSummary(const BatchResult& result);

// Downloads one address to a file with a fresh stop handle.
void download(const QString& url, const QString& path, ProgressFn progress);

// Why writing a file failed, in words for the user ("磁盘空间不足" for a full disk).
QString describeFileError(const QFileDevice& file);

// Removes our partial files in a folder that no download writes any longer: none of
// this process has them open and nothing has written them for longer than the stall
// time-out. Other files are never touched. Gives whether anything was removed.
bool removeStalePartials(const QString& folderOnDisk);

// At start-up: removes what a run that never ended (a crash, a killed process) left
// in the save folder: our stale partial files there, and on the Windows layout in its
// time-named sub-folders. Nothing when no save folder is chosen.
void removeLeftoversAtStart();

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
