#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

// Whether the video file of a material is on disk: never downloaded (no path stored),
// downloaded (a regular file at the stored path, with its size) or deleted (a path is
// stored, but no file is there any longer; a folder at that path is no download).
namespace fileState {

enum class Kind {
    Unknown,  // not answered yet
    None,     // no path stored: never downloaded
    Present,  // a regular file at the path; `size` bytes
    Missing,  // a path stored, but no file at it: "文件已删除"
};

struct State {
    Kind kind = Kind::Unknown;
    qint64 size = 0;

    friend bool operator==(const State& a, const State& b) {
        return a.kind == b.kind && a.size == b.size;
    }
};

// Looks at the file system now, on the calling thread. The empty path is None without
// a look.
State inspect(const QString& path);

// A compact size: "512 B", "1.5 KB", "12.3 MB", "2.0 GB" (1024 per step, one decimal).
QString sizeText(qint64 bytes);

// What a card shows: "已下载 12.3 MB", "文件已删除", nothing when never downloaded or not
// answered yet.
QString cardText(const State& state);
// What the details dialog shows: as the card, and "未下载" when never downloaded;
// nothing when not answered yet.
QString detailsText(const State& state);

// The states of the files the interface shows, answered from a cache. A path that is not
// in the cache, or whose answer is older than kMaxAgeMs, is handed to one worker thread
// that looks at the disk; the answer arrives on the interface thread by `stateChanged`.
// The interface thread never looks at the disk here, and only the paths asked for are
// looked at (the grid asks for the cards it draws). The queue holds each path once and
// at most kMaxQueued paths: when more are asked (a fast scroll), the oldest are dropped
// unanswered and are asked again when their cards are drawn again.
//
// Lives on the interface thread; every function is called there.
class Watcher : public QObject {
    Q_OBJECT
public:
    // How long an answer is taken as current.
    static constexpr qint64 kMaxAgeMs = 5000;
    static constexpr int kMaxQueued = 256;
    // Beyond this many answers the cache starts over (the paths shown are asked again).
    static constexpr int kMaxCached = 50000;

    // The application's one watcher; it goes with the application object.
    static Watcher& instance();

    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

    // The state as last answered (Unknown before the first answer). Queues a look at
    // `path` when it is not answered yet or its answer is older than kMaxAgeMs.
    State state(const QString& path);
    // The state as last answered, without asking for a look.
    State cached(const QString& path) const;
    // The application wrote or removed the file at `path`: it is looked at again soon,
    // whatever the age of its answer.
    void recheck(const QString& path);
    // An answer found on the interface thread (a look bounded by a user's selection):
    // kept, and announced when it differs from the last one.
    void note(const QString& path, const State& state);
    // Forgets every answer and drops the queued looks.
    void clear();

    // Whether looks are queued or under way.
    bool busy() const { return !m_waiting.isEmpty(); }
    // How many looks were handed to the worker since the start (tests count them).
    qint64 looksQueued() const { return m_looksQueued; }

signals:
    // The answer for `path` arrived and differs from the last one (or is the first).
    void stateChanged(const QString& path);

private:
    struct Entry {
        State state;
        qint64 checkedAtMs = 0;
    };
    void enqueue(const QString& path);
    void runWorker();
    void answered(const QString& path, const State& state);

    QHash<QString, Entry> m_cache;
    // Paths queued or being looked at (interface thread only).
    QSet<QString> m_waiting;
    // Paths to look at again once their running look answers.
    QSet<QString> m_again;
    qint64 m_looksQueued = 0;

    // Shared with the worker.
    QMutex m_mutex;
    QList<QString> m_queue;
    bool m_workerRunning = false;
    bool m_stopping = false;

    QThreadPool m_pool;
};

}  // namespace fileState
