/*
 * Keeps decoded cover pictures in memory at the sizes asked for and fills the gaps from disk
 * first, then from the network. A miss puts the address at the front of a queue and starts a
 * zero-delay timer; the pump it runs decodes what the disk holds, starts fetches for the rest
 * while slots are free, and then emits the addresses that are due. An entry is queued or being
 * fetched, not both, and carries the sizes its next decode must serve. Fetched bytes reach the
 * disk only after they decoded.
 */
#include "gui/media/CoverCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

constexpr qint64 kReadBuffer = 256 * 1024;
// Time spent decoding from disk in one turn of the event loop before the interface
// gets its turn again.
constexpr qint64 kSliceMs = 8;
// Decoders other than JPEG's make the whole picture before scaling it: larger pictures
// are refused rather than allocated (4096 × 4096 is 64 MiB decoded). JPEG decodes at
// down to an eighth of each side, so it may declare more.
constexpr qint64 kMaxFullDecodePixels = 4096LL * 4096;
constexpr qint64 kMaxScaledDecodePixels = 16384LL * 16384;

bool usableUrl(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Strict parsing makes a malformed address invalid instead of repairing it. Disk lookups, saves
// and removals all go through here, so they agree on the key.
QUrl parse(const QString& url) {
    return QUrl(url, QUrl::StrictMode);
}

// Decodes `bytes` no larger than needed to cover the largest of `sizes` (following the
// orientation the picture states). Null when they are not a picture, or one too large.
QImage decodeFor(const QByteArray& bytes, const QList<QSize>& sizes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The size comes from the header, before any pixel memory is allocated; a picture that does
    // not state one is refused.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return {};
    // Widened before multiplying, since a product such as 65535 × 65535 does not fit an int.
    const qint64 pixels = qint64(stored.width()) * stored.height();
    const bool scalesWhileDecoding = reader.format() == "jpeg";
    if (pixels > (scalesWhileDecoding ? kMaxScaledDecodePixels : kMaxFullDecodePixels)) return {};
    // The decoder scales the stored picture; the orientation is applied afterwards.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize shown = turned ? stored.transposed() : stored;
    // The larger ratio wins, so that both sides are covered: 1000 × 500 asked at 100 × 100 gives
    // max(0.1, 0.2) = 0.2 and decodes at 200 × 100. With no sizes, or a factor of 1 or more, the
    // picture is decoded as stored.
    double factor = 0;
    for (const QSize& size : sizes)
        factor = std::max(
            {factor, double(size.width()) / shown.width(), double(size.height()) / shown.height()});
    if (factor > 0 && factor < 1) {
        // Rounded up, because a side one pixel short would have to be enlarged again by cover().
        const QSize target(std::max(1, int(std::ceil(shown.width() * factor))),
                           std::max(1, int(std::ceil(shown.height() * factor))));
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

// The picture scaled to cover `size`, keeping its aspect ratio, cut at the centre.
QImage cover(const QImage& image, const QSize& size) {
    if (image.size() == size) return image;
    const QImage scaled =
        image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // For 200 × 100 cut to 100 × 100 the crop starts at x = 50 and drops 50 columns on each side.
    QRect crop(QPoint(0, 0), size);
    crop.moveCenter(scaled.rect().center());
    return scaled.copy(crop);
}

}  // namespace

CoverCache* CoverCache::instance() {
    // The application owns the cache; the QPointer turns null when it is deleted, so a later call
    // makes a new one instead of returning a dangling pointer.
    static QPointer<CoverCache> cache;
    if (!cache) cache = new CoverCache(QCoreApplication::instance());
    return cache;
}

CoverCache::CoverCache(QObject* parent)
    : QObject(parent), disk_(new QNetworkDiskCache(this)), pumpTimer_(new QTimer(this)) {
    disk_->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                             QStringLiteral("/covers"));
    disk_->setMaximumCacheSize(kDiskCacheBytes);
    memory_.setMaxCost(64LL * 1024 * 1024);
    pumpTimer_->setSingleShot(true);
    // Zero delay means the next turn of the event loop: a burst of asks during one paint is served
    // by a single pump.
    pumpTimer_->setInterval(0);
    connect(pumpTimer_, &QTimer::timeout, this, &CoverCache::pump);
}

CoverCache::~CoverCache() {
    cancelAll();
}

QString CoverCache::memoryKey(const QString& url, const QSize& size) {
    // The address is appended after the arg() calls, so a "%20" in it is not taken for a place
    // marker.
    return QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height()) + url;
}

QImage CoverCache::image(const QString& url, const QSize& size, bool fetch) {
    if (url.isEmpty() || size.isEmpty()) return {};
    if (const QImage* found = memory_.object(memoryKey(url, size))) return *found;
    if (!fetch) return {};
    auto it = entries_.find(url);
    if (it == entries_.end()) {
        it = entries_.insert(url, Entry{});
        // Checked once, when the entry is made. An unusable address gets no retry timer, so it
        // stays Failed.
        if (!usableUrl(parse(url))) {
            it->status = Status::Failed;
            return {};
        }
    }
    if (it->status != Status::Failed) enqueue(url, *it, size);
    return {};
}

CoverCache::Status CoverCache::status(const QString& url) const {
    if (url.isEmpty()) return Status::Failed;
    const auto it = entries_.constFind(url);
    if (it != entries_.constEnd()) return it->status;
    return usableUrl(parse(url)) ? Status::Empty : Status::Failed;
}

void CoverCache::setMaxConcurrent(int n) {
    // At least one, or queued addresses would never be fetched. A lower limit does not stop
    // fetches already running.
    maxConcurrent_ = std::max(1, n);
    schedulePump();
}

void CoverCache::setMemoryBudgetBytes(qint64 bytes) {
    memory_.setMaxCost(std::max<qint64>(0, bytes));
}

void CoverCache::setMaxBytesPerCover(qint64 bytes) {
    // The limit also applies to files read back from the disk cache; a running fetch keeps the
    // limit it started with.
    maxBytes_ = std::max<qint64>(1, bytes);
}

void CoverCache::setStallTimeoutMs(int ms) {
    stallMs_ = std::max(1, ms);
}

void CoverCache::clearMemory() {
    memory_.clear();
}

qint64 CoverCache::memoryBytes() const {
    return memory_.totalCost();
}

void CoverCache::cancelAll() {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry& entry = *it;
        if (entry.fetching) {
            dropReply(entry);
            entry.status = Status::Empty;
        }
        if (entry.queued) {
            // Only the flag is cleared here; the list nodes go together below, after which the
            // stored queue positions are no longer valid.
            entry.queued = false;
            if (entry.status == Status::Loading) entry.status = Status::Empty;
        }
        entry.sizes.clear();
    }
    queue_.clear();
    announced_.clear();
}

void CoverCache::enqueue(const QString& url, Entry& entry, const QSize& size) {
    // Noted even while a fetch runs, so that its bytes are decoded for this size too.
    if (!entry.sizes.contains(size)) entry.sizes.append(size);
    if (entry.fetching) return;
    if (entry.queued) {
        // Splicing moves the node without invalidating iterators, so queuePos stays correct.
        queue_.splice(queue_.begin(), queue_, entry.queuePos);
        return;
    }
    queue_.push_front(url);
    entry.queuePos = queue_.begin();
    entry.queued = true;
    entry.diskChecked = false;
    // A Ready entry whose picture was pushed out of memory keeps that status while it waits again.
    if (entry.status == Status::Empty) entry.status = Status::Loading;
    // The oldest ask beyond the limit is forgotten: its cell is no longer painted.
    if (int(queue_.size()) > kMaxQueued) {
        // The lookup cannot miss: queued addresses have an entry, and entries are not erased.
        Entry& oldest = *entries_.find(queue_.back());
        queue_.pop_back();
        oldest.queued = false;
        oldest.sizes.clear();
        if (oldest.status == Status::Loading) oldest.status = Status::Empty;
    }
    schedulePump();
}

void CoverCache::unqueue(Entry& entry) {
    if (!entry.queued) return;
    queue_.erase(entry.queuePos);
    entry.queued = false;
}

void CoverCache::schedulePump() {
    if (!pumpTimer_->isActive()) pumpTimer_->start();
}

void CoverCache::pump() {
    QElapsedTimer clock;
    clock.start();
    bool decoded = false;
    for (auto it = queue_.begin(); it != queue_.end();) {
        // Copied, and the iterator advanced, before unqueue() can erase the node that holds the
        // string.
        const QString url = *it++;
        Entry& entry = *entries_.find(url);
        if (entry.diskChecked) continue;
        // The clock counts only once a picture was decoded, so each run makes progress however
        // slow the first one is. The rest waits for the next turn.
        if (decoded && clock.elapsed() >= kSliceMs) {
            schedulePump();
            break;
        }
        entry.diskChecked = true;
        if (!loadFromDisk(url, entry)) continue;
        decoded = true;
        unqueue(entry);
        entry.sizes.clear();
        entry.status = Status::Ready;
    }
    for (auto it = queue_.begin(); it != queue_.end() && running_ < maxConcurrent_;) {
        const QString url = *it++;
        Entry& entry = *entries_.find(url);
        // Addresses the first loop did not reach are passed over: they may still be on disk.
        if (entry.diskChecked) startFetch(url, entry);
    }
    // One at a time from the list: a receiver may cancel the rest, or delete the cache.
    const QPointer<CoverCache> alive(this);
    while (!announced_.isEmpty()) {
        emit ready(announced_.takeFirst());
        if (!alive) return;
    }
}

bool CoverCache::loadFromDisk(const QString& url, Entry& entry) {
    const QUrl address = parse(url);
    // The caller owns the device that data() returns.
    const std::unique_ptr<QIODevice> device(disk_->data(address));
    if (!device) return false;
    if (device->size() > maxBytes_) {
        disk_->remove(address);
        return false;
    }
    const QByteArray bytes = device->readAll();
    if (!store(url, entry, bytes)) {
        disk_->remove(address);
        return false;
    }
    return true;
}

void CoverCache::startFetch(const QString& url, Entry& entry) {
    // Leaves the queue before the fetch is marked, which keeps an entry from being in both states.
    unqueue(entry);
    // Only bytes that decoded are kept, by saveToDisk, whatever the server says of caching.
    net::Request request;
    request.url = parse(url);
    request.stallMs = stallMs_;
    request.maxBytes = maxBytes_;
    request.readBufferBytes = kReadBuffer;
    net::Reply* reply = net::send(request, this);
    entry.reply = reply;
    entry.fetching = true;
    entry.status = Status::Loading;
    ++running_;
    ++requestsStarted_;
    connect(reply, &net::Reply::headers, this, [this, url, reply] { onHeaders(url, reply); });
    connect(reply, &net::Reply::finished, this,
            [this, url, reply](const net::Result& result) { onFinished(url, reply, result); });
}

// The reply pointer identifies the fetch: a late signal from a dropped reply finds another reply,
// or none, and is ignored.
CoverCache::Entry* CoverCache::entryOf(const QString& url, const net::Reply* reply) {
    const auto it = entries_.find(url);
    if (it == entries_.end() || !it->fetching || it->reply != reply) return nullptr;
    return &*it;
}

void CoverCache::onHeaders(const QString& url, net::Reply* reply) {
    Entry* entry = entryOf(url, reply);
    if (!entry) return;
    // Judged on the headers, so an error page is not read to its end.
    if (reply->status() < 200 || reply->status() > 299) fail(url, *entry);
}

void CoverCache::onFinished(const QString& url, net::Reply* reply, const net::Result& result) {
    Entry* entry = entryOf(url, reply);
    if (!entry) return;
    if (!result.ok()) {
        fail(url, *entry);
        return;
    }
    dropReply(*entry);
    const QByteArray& bytes = result.body;
    if (!store(url, *entry, bytes)) {
        fail(url, *entry);
        return;
    }
    entry->sizes.clear();
    entry->status = Status::Ready;
    saveToDisk(parse(url), bytes);
    // Needed even when store() announced nothing: a fetch slot has become free.
    schedulePump();
}

void CoverCache::dropReply(Entry& entry) {
    if (!entry.fetching) return;
    // The flag makes the count drop once per fetch, even if the reply object is already gone.
    entry.fetching = false;
    --running_;
    net::Reply* reply = entry.reply;
    entry.reply.clear();
    if (!reply) return;
    // Disconnected before cancelling, so nothing that cancel() emits comes back into this entry.
    disconnect(reply, nullptr, this, nullptr);
    reply->cancel();
}

void CoverCache::fail(const QString& url, Entry& entry) {
    dropReply(entry);
    unqueue(entry);
    entry.sizes.clear();
    entry.status = Status::Failed;
    disk_->remove(parse(url));
    announce(url);
    // Tried again after a while: a server that was down may be back.
    const int shift = std::min(entry.failures, 16);
    ++entry.failures;
    const qint64 delay = std::min<qint64>(qint64(retryAfterMs_) << shift, kMaxRetryAfterMs);
    QTimer::singleShot(int(delay), this, [this, url] {
        // Looked up again, because a reference into the hash may not survive later insertions.
        const auto it = entries_.find(url);
        if (it == entries_.end() || it->status != Status::Failed) return;
        it->status = Status::Empty;
        announce(url);
    });
}

void CoverCache::setRetryAfterMs(int ms) {
    retryAfterMs_ = std::max(1, ms);
}

void CoverCache::announce(const QString& url) {
    if (!announced_.contains(url)) announced_.append(url);
    schedulePump();
}

bool CoverCache::store(const QString& url, Entry& entry, const QByteArray& bytes) {
    const QImage decoded = decodeFor(bytes, entry.sizes);
    if (decoded.isNull()) return false;
    bool kept = false;
    for (const QSize& size : std::as_const(entry.sizes)) {
        auto* image = new QImage(cover(decoded, size));
        // insert() stands first so that it runs for each size. The cache takes ownership and
        // deletes at once an image that costs more than the budget, returning false.
        kept = memory_.insert(memoryKey(url, size), image, image->sizeInBytes()) || kept;
    }
    // An image larger than the whole budget is not announced: the cell would ask for it
    // again at once.
    if (kept) announce(url);
    // True even if no image was kept: the bytes are a good picture and may go to disk.
    return true;
}

void CoverCache::saveToDisk(const QUrl& url, const QByteArray& bytes) {
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    QNetworkCacheMetaData::AttributesMap attributes;
    attributes.insert(QNetworkRequest::HttpStatusCodeAttribute, 200);
    attributes.insert(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("OK"));
    meta.setAttributes(attributes);
    meta.setRawHeaders({{"Content-Length", QByteArray::number(bytes.size())}});
    QIODevice* device = disk_->prepare(meta);
    if (!device) return;
    // Only a complete write is committed; after a short one the prepared entry is dropped.
    if (device->write(bytes) == bytes.size())
        disk_->insert(device);
    else
        disk_->remove(url);
}
