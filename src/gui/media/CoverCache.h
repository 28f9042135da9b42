#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <list>

#include "core/net/http.h"

class QNetworkDiskCache;
class QTimer;

// The network images of the list and grid cells (covers and group thumbnails).
//
// A view asks for an image on every paint of a visible cell; an image not in memory is
// queued (most recent ask first, each address once) and fetched a few at a time. The
// bytes of every image that decoded are kept in a disk cache in the cache folder, so an
// address is fetched from the network once: later asks, also after the memory was
// cleared or in a later run, decode it from disk. Decoded images are kept in memory up
// to a byte budget, at the sizes they were asked for. An address that failed (HTTP
// error, not an image, too long, no bytes for too long) is not fetched again for a
// while: after the retry delay (one minute, doubled after each further failure of the
// address, at most an hour) it is announced again, so the cells that show it ask once
// more. When an image, or a failure, becomes available `ready` is emitted once with its
// address, from the event loop (never inside `image`); so is a failure that expired.
//
// Pictures are decoded on the interface thread, no larger than the largest size asked:
// JPEG straight at that size; other formats whole and then scaled, so those declaring
// more than 4096 × 4096 pixels are refused. The budget must hold what one screen shows,
// or the cells on screen keep pushing each other out. For use on the interface thread.
class CoverCache : public QObject {
    Q_OBJECT
public:
    enum class Status {
        Empty,    // never asked, or dropped from the queue before it was fetched
        Loading,  // queued or being fetched
        Ready,    // fetched and decoded at least once (its bytes are on disk)
        Failed,   // cannot be loaded; not fetched again until the retry delay passed
    };
    Q_ENUM(Status)

    // The instance of the process, made on first use (a child of the application).
    static CoverCache* instance();

    explicit CoverCache(QObject* parent = nullptr);
    ~CoverCache() override;

    // The image at `url` scaled to cover `size` (pixels) keeping its aspect ratio and
    // cropped at the centre, when it is in memory. Otherwise a null image and, when
    // `fetch` is set, the address is queued for loading at that size (an empty size
    // queues nothing). An empty or unusable address (not http or https) fails at once,
    // without a signal.
    QImage image(const QString& url, const QSize& size, bool fetch = true);
    Status status(const QString& url) const;

    void setMaxConcurrent(int n);             // network fetches at once; 4 by default
    void setMemoryBudgetBytes(qint64 bytes);  // decoded images kept; 64 MiB by default
    // The most bytes read for one image (8 MiB by default): a reply that states or
    // sends more is aborted and the address fails.
    void setMaxBytesPerCover(qint64 bytes);
    // A reply that sends nothing for this long is aborted and the address fails
    // (30 s by default).
    void setStallTimeoutMs(int ms);
    // The first retry delay of a failed address (one minute by default).
    void setRetryAfterMs(int ms);
    static constexpr int kRetryAfterMs = 60 * 1000;
    static constexpr int kMaxRetryAfterMs = 60 * 60 * 1000;

    // Drops the decoded images; the disk cache stays.
    void clearMemory();
    // Bytes of decoded images held in memory.
    qint64 memoryBytes() const;
    // Requests sent to the network since this cache was made.
    int networkRequestsStarted() const { return requestsStarted_; }
    int pending() const { return int(queue_.size()); }
    int running() const { return running_; }
    // Empties the queue and aborts the running fetches: their addresses go back to
    // Empty, and no `ready` is emitted afterwards for anything done before the call.
    void cancelAll();

    // The most addresses waiting in the queue: older asks beyond it are dropped (their
    // cells have scrolled away; a visible cell asks again when it is painted).
    static constexpr int kMaxQueued = 256;
    // The disk cache's size limit.
    static constexpr qint64 kDiskCacheBytes = 512LL * 1024 * 1024;

signals:
    void ready(const QString& url);

private:
    struct Entry {
        Status status = Status::Empty;
        bool queued = false;
        std::list<QString>::iterator queuePos;
        bool diskChecked = false;  // looked for in the disk cache since it was queued
        QList<QSize> sizes;        // the sizes asked for while it waits
        QPointer<net::Reply> reply;
        bool fetching = false;
        int failures = 0;  // failed fetches of the address so far
    };

    static QString memoryKey(const QString& url, const QSize& size);
    void enqueue(const QString& url, Entry& entry, const QSize& size);
    void unqueue(Entry& entry);
    void schedulePump();
    // Loads what waits (disk first, then the network up to the limit) and emits the
    // addresses that became ready.
    void pump();
    // Decodes the address from the disk cache into memory; false when it is not there
    // (an entry that no longer decodes is removed from the disk).
    bool loadFromDisk(const QString& url, Entry& entry);
    void startFetch(const QString& url, Entry& entry);
    // The entry the reply belongs to, or null when the reply was dropped.
    Entry* entryOf(const QString& url, const net::Reply* reply);
    void onHeaders(const QString& url, net::Reply* reply);
    void onFinished(const QString& url, net::Reply* reply, const net::Result& result);
    // Stops the entry's reply; nothing arrives from it afterwards.
    void dropReply(Entry& entry);
    void fail(const QString& url, Entry& entry);
    void announce(const QString& url);
    // Decodes `bytes` at the entry's asked sizes into memory; false when they are not a
    // usable image.
    bool store(const QString& url, Entry& entry, const QByteArray& bytes);
    void saveToDisk(const QUrl& url, const QByteArray& bytes);

    QNetworkDiskCache* disk_;
    QCache<QString, QImage> memory_;
    QHash<QString, Entry> entries_;
    std::list<QString> queue_;  // front: the most recent ask
    int running_ = 0;
    int requestsStarted_ = 0;
    int maxConcurrent_ = 4;
    qint64 maxBytes_ = 8LL * 1024 * 1024;
    int stallMs_ = 30000;
    int retryAfterMs_ = kRetryAfterMs;
    QTimer* pumpTimer_;
    QStringList announced_;  // addresses whose `ready` is due
};
