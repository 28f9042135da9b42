// The cover cache of the list and grid cells against a file server on 127.0.0.1 that
// sends no caching headers: sizes and crops, the memory and disk caches, the queue and
// its limits, failures and cancelling.
#include <QtTest>

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <httplib.h>

#include "core/net/http.h"
#include "gui/media/CoverCache.h"
#include "gui/models/coverArt.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"

namespace {

const QColor kLeft(220, 40, 40);
const QColor kRight(40, 60, 220);

// A picture red on its left half and blue on its right.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, kLeft);
    painter.fillRect(width / 2, 0, width - width / 2, height, kRight);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    // A quality for PNG would lower its compression.
    return guitest::encoded(image, format, qstrcmp(format, "JPEG") == 0 ? 95 : -1);
}

// The JPEG with an EXIF block stating orientation 6: shown turned a quarter clockwise.
// (Qt's writer turns the pixels instead of writing the tag.)
QByteArray turnedQuarterClockwise(QByteArray jpeg) {
    const QByteArray exif = QByteArray::fromHex(
        "FFE10022"                  // APP1, 34 bytes
        "457869660000"              // "Exif" and padding
        "4D4D002A00000008"          // big-endian TIFF header, first directory at 8
        "0001"                      // one entry:
        "011200030000000100060000"  //   Orientation, SHORT, 1 value: 6
        "00000000");                // no next directory
    jpeg.insert(2, exif);           // after the start-of-image marker
    return jpeg;
}

// A PNG of random pixels, some 480 kB.
QByteArray noisePng() {
    QImage noise(400, 400, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000);
    return encoded(noise, "PNG");
}

// Answers /N with the HTTP status N and a picture as the body.
class PictureStatusServer {
public:
    explicit PictureStatusServer(const QByteArray& picture) {
        server_.Get(R"(/(\d+))", [this, body = picture.toStdString()](const httplib::Request& req,
                                                                      httplib::Response& res) {
            ++requests;
            res.status = std::stoi(req.matches[1]);
            res.set_content(body, "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PictureStatusServer() {
        net::closeIdleConnections();  // the server waits for the kept ones to close
        server_.stop();
        thread_.join();
    }
    QString url(int status) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(status);
    }
    std::atomic<int> requests{0};

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

using guitest::near;
// How far scaling and JPEG may move a colour of the test pictures.
constexpr int kScaled = 30;

}  // namespace

class TestCoverCache : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FileServer> server_;
    std::unique_ptr<CoverCache> cache_;
    std::unique_ptr<QSignalSpy> readySpy_;

    void makeCache() {
        cache_ = std::make_unique<CoverCache>();
        readySpy_ = std::make_unique<QSignalSpy>(cache_.get(), &CoverCache::ready);
    }
    int readyCount(const QString& url) const {
        int n = 0;
        for (const QList<QVariant>& args : std::as_const(*readySpy_)) n += args.at(0) == url;
        return n;
    }
    // Asks for the image and waits for it (null when it failed).
    QImage load(const QString& url, QSize size) {
        QImage image = cache_->image(url, size);
        if (!image.isNull()) return image;
        const int before = readyCount(url);
        if (!QTest::qWaitFor([&] { return readyCount(url) > before; }, 15000)) return {};
        return cache_->image(url, size, false);
    }
    // Lets the event loop run so that anything wrongly queued would start.
    static void settle() {
        for (int i = 0; i < 5; ++i) QTest::qWait(20);
    }

private slots:
    void init() {
        server_ = std::make_unique<FileServer>();  // a new port: addresses no test used
        makeCache();
    }
    void cleanup() {
        readySpy_.reset();
        cache_.reset();  // closes its connections, so the server stops at once
        server_.reset();
    }

    void instanceIsOneForTheProcess() {
        CoverCache* cache = CoverCache::instance();
        QCOMPARE(CoverCache::instance(), cache);
        QCOMPARE(cache->parent(), QCoreApplication::instance());
    }

    // The image comes at the asked size, covering it: scaled keeping the aspect ratio and
    // cut at the centre. Asked again it comes from memory; at another size, from disk.
    void loadsAtTheAskedSize_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("route");
        QTest::newRow("png") << QByteArray("PNG") << QStringLiteral("/blob/");
        QTest::newRow("jpeg") << QByteArray("JPEG") << QStringLiteral("/blob/");
        QTest::newRow("jpeg without length")
            << QByteArray("JPEG") << QStringLiteral("/blobchunked/");
    }
    void loadsAtTheAskedSize() {
        QFETCH(QByteArray, format);
        QFETCH(QString, route);
        server_->setBlob("c", encoded(halves(400, 200), format.constData()));
        const QString url = server_->url(route + QStringLiteral("c"));

        QVERIFY(cache_->image(url, QSize(100, 100)).isNull());
        QCOMPARE(cache_->status(url), CoverCache::Status::Loading);
        QCOMPARE(readySpy_->count(), 0);
        QTRY_COMPARE(readyCount(url), 1);
        QCOMPARE(cache_->status(url), CoverCache::Status::Ready);
        const QImage square = cache_->image(url, QSize(100, 100));
        QCOMPARE(square.size(), QSize(100, 100));
        // 400 × 200 covers 100 × 100 at 200 × 100; the centre keeps half of each colour.
        QVERIFY(near(square.pixel(20, 50), kLeft, kScaled));
        QVERIFY(near(square.pixel(80, 50), kRight, kScaled));

        // A wide cell: scaled to 300 × 150 and cut to 300 × 50 at the centre.
        const QImage wide = load(url, QSize(300, 50));
        QCOMPARE(wide.size(), QSize(300, 50));
        QVERIFY(near(wide.pixel(60, 25), kLeft, kScaled));
        QVERIFY(near(wide.pixel(240, 25), kRight, kScaled));
        QCOMPARE(cache_->image(url, QSize(100, 100)).size(), QSize(100, 100));

        QCOMPARE(server_->requests(), 1);
        QCOMPARE(cache_->networkRequestsStarted(), 1);
        QCOMPARE(cache_->pending(), 0);
        QCOMPARE(cache_->running(), 0);
    }

    // The server sends no caching headers; the bytes are kept on disk all the same, so
    // neither a cleared memory nor a new cache (a new run) fetches the cover again.
    void diskCacheServesWithoutNetwork() {
        server_->setBlob("c", encoded(halves(120, 80), "JPEG"));
        const QString url = server_->url(QStringLiteral("/blob/c"));
        QCOMPARE(load(url, QSize(60, 40)).size(), QSize(60, 40));
        QCOMPARE(server_->requests(), 1);

        cache_->clearMemory();
        QCOMPARE(cache_->memoryBytes(), 0);
        QVERIFY(cache_->image(url, QSize(60, 40)).isNull());
        QCOMPARE(cache_->status(url), CoverCache::Status::Ready);
        QTRY_COMPARE(readyCount(url), 2);
        QCOMPARE(cache_->image(url, QSize(60, 40)).size(), QSize(60, 40));

        makeCache();
        const QImage again = load(url, QSize(30, 20));
        QCOMPARE(again.size(), QSize(30, 20));
        QVERIFY(near(again.pixel(5, 10), kLeft, kScaled));
        QCOMPARE(cache_->networkRequestsStarted(), 0);
        QCOMPARE(server_->requests(), 1);
        QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                     QStringLiteral("/covers"))
                    .exists());
    }

    // Every cell showing a cover asks for it on every paint, while it waits and while it
    // is fetched: one request all the same, with every size asked.
    void manyAsksMakeOneRequest() {
        server_->setBlob("c", encoded(halves(80, 80), "PNG"));
        const QString url = server_->url(QStringLiteral("/held/c"));
        QVERIFY(cache_->image(url, QSize(40, 40), false).isNull());
        QCOMPARE(cache_->status(url), CoverCache::Status::Empty);
        QCOMPARE(cache_->pending(), 0);
        for (int i = 0; i < 50; ++i) {
            cache_->image(url, QSize(40, 40));
            cache_->image(url, QSize(20, 30));
        }
        QCOMPARE(cache_->pending(), 1);
        QTRY_COMPARE(cache_->running(), 1);
        for (int i = 0; i < 50; ++i) {
            QVERIFY(cache_->image(url, QSize(40, 40)).isNull());
            QVERIFY(cache_->image(url, QSize(10, 10)).isNull());
        }
        QCOMPARE(cache_->pending(), 0);
        server_->release();
        QTRY_COMPARE(readyCount(url), 1);
        settle();
        QCOMPARE(cache_->image(url, QSize(40, 40), false).size(), QSize(40, 40));
        QCOMPARE(cache_->image(url, QSize(20, 30), false).size(), QSize(20, 30));
        QCOMPARE(cache_->image(url, QSize(10, 10), false).size(), QSize(10, 10));
        QCOMPARE(server_->requests(), 1);
        QCOMPARE(cache_->networkRequestsStarted(), 1);
        QCOMPARE(readySpy_->count(), 1);
    }

    // Ten covers that do not finish: four fetched at once, the rest wait their turn.
    void fetchesAFewAtATime() {
        server_->setBlob("c", encoded(halves(64, 64), "PNG"));
        QStringList urls;
        for (int i = 0; i < 10; ++i) {
            urls << server_->url(QStringLiteral("/held/c?%1").arg(i));
            cache_->image(urls.last(), QSize(32, 32));
        }
        int mostRunning = 0;
        connect(cache_.get(), &CoverCache::ready, this,
                [&] { mostRunning = std::max(mostRunning, cache_->running()); });
        QTRY_COMPARE(server_->requests(), 4);
        settle();
        QCOMPARE(server_->requests(), 4);
        QCOMPARE(cache_->running(), 4);
        QCOMPARE(cache_->pending(), 6);
        for (const QString& url : urls) QCOMPARE(cache_->status(url), CoverCache::Status::Loading);

        server_->release();
        QTRY_COMPARE_WITH_TIMEOUT(readySpy_->count(), 10, 15000);
        for (const QString& url : urls) {
            QCOMPARE(cache_->status(url), CoverCache::Status::Ready);
            QCOMPARE(readyCount(url), 1);
        }
        QVERIFY(mostRunning <= 4);
        QCOMPARE(server_->requests(), 10);
        QCOMPARE(cache_->running(), 0);
    }

    // The most recent ask is loaded first: the cells on screen now win over those the
    // view scrolled past.
    void newestAskFirst() {
        server_->setBlob("c", encoded(halves(16, 16), "PNG"));
        cache_->setMaxConcurrent(1);
        QStringList urls;
        for (int i = 0; i < 5; ++i) {
            urls << server_->url(QStringLiteral("/blob/c?%1").arg(i));
            cache_->image(urls.last(), QSize(8, 8));
        }
        cache_->image(urls[1], QSize(8, 8));  // painted again
        QTRY_COMPARE(readySpy_->count(), 5);
        QStringList order;
        for (const QList<QVariant>& args : std::as_const(*readySpy_))
            order << args.at(0).toString();
        QCOMPARE(order, (QStringList{urls[1], urls[4], urls[3], urls[2], urls[0]}));
    }

    // Asks beyond the queue's limit drop the oldest: they are not fetched at all.
    void queueDropsTheOldestAsks() {
        server_->setBlob("c", encoded(halves(16, 16), "PNG"));
        cache_->setMaxConcurrent(1);
        const QString held = server_->url(QStringLiteral("/held/c"));
        cache_->image(held, QSize(8, 8));
        QTRY_COMPARE(cache_->running(), 1);
        QStringList urls;
        for (int i = 0; i < CoverCache::kMaxQueued + 10; ++i) {
            urls << server_->url(QStringLiteral("/blob/c?%1").arg(i));
            cache_->image(urls.last(), QSize(8, 8));
        }
        QCOMPARE(cache_->pending(), CoverCache::kMaxQueued);
        QCOMPARE(cache_->status(urls.first()), CoverCache::Status::Empty);
        QCOMPARE(cache_->status(urls.last()), CoverCache::Status::Loading);
        cache_->setMaxConcurrent(8);
        server_->release();
        QTRY_COMPARE_WITH_TIMEOUT(readySpy_->count(), CoverCache::kMaxQueued + 1, 30000);
        settle();
        QCOMPARE(server_->requests(), CoverCache::kMaxQueued + 1);
        QCOMPARE(cache_->status(urls[9]), CoverCache::Status::Empty);
        QCOMPARE(cache_->status(urls[10]), CoverCache::Status::Ready);
    }

    // Whatever goes wrong, the address fails once with one signal, and is not fetched
    // again however often its cells are painted or the list is read again.
    void failuresAreAnnouncedOnceAndRemembered_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << QStringLiteral("/status/404");
        QTest::newRow("500") << QStringLiteral("/status/500");
        QTest::newRow("not an image") << QStringLiteral("/blob/text");
        QTest::newRow("not an image, without length") << QStringLiteral("/nolength/5000");
        QTest::newRow("picture over the cap") << QStringLiteral("/blob/noise");
        QTest::newRow("picture over the cap, without length")
            << QStringLiteral("/blobchunked/noise");
        QTest::newRow("server hangs up") << QStringLiteral("/close/50000");
        QTest::newRow("stalls with a length") << QStringLiteral("/stall/100000");
        QTest::newRow("stalls without a length") << QStringLiteral("/heldchunked/png");
        QTest::newRow("truncated picture") << QStringLiteral("/blob/truncated");
        QTest::newRow("huge declared picture") << QStringLiteral("/blob/huge");
        QTest::newRow("picture too large to decode whole") << QStringLiteral("/blob/large");
    }
    void failuresAreAnnouncedOnceAndRemembered() {
        QFETCH(QString, path);
        const QByteArray png = encoded(halves(300, 300), "PNG");
        server_->setBlob("text", "<html><body>not found</body></html>");
        server_->setBlob("png", png);
        server_->setBlob("truncated", png.left(png.size() / 2));
        server_->setBlob("noise", noisePng());  // over the cap of 200 kB
        // Pictures declaring 10000 × 10000 and 5000 × 5000 in a few kilobytes: neither is
        // decoded at full size (the second would fit Qt's own allocation limit).
        for (const int side : {10000, 5000}) {
            QImage huge(side, side, QImage::Format_Mono);
            huge.fill(0);
            const QByteArray bytes = encoded(huge, "PNG");
            QVERIFY(bytes.size() < 200000);
            server_->setBlob(side == 10000 ? "huge" : "large", bytes);
        }
        cache_->setMaxBytesPerCover(200000);
        cache_->setStallTimeoutMs(300);

        const QString url = server_->url(path);
        QVERIFY(cache_->image(url, QSize(50, 50)).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(readyCount(url), 1, 15000);
        QCOMPARE(cache_->status(url), CoverCache::Status::Failed);
        QCOMPARE(cache_->running(), 0);
        QCOMPARE(cache_->networkRequestsStarted(), 1);
        // Qt's HTTP layer may send a GET again by itself when the server hangs up
        // mid-reply; that is one fetch of the cache all the same.
        const int served = server_->requests();
        QVERIFY(served >= 1);

        for (int i = 0; i < 20; ++i) QVERIFY(cache_->image(url, QSize(50, 50)).isNull());
        cache_->clearMemory();
        QVERIFY(cache_->image(url, QSize(80, 80)).isNull());
        QCOMPARE(cache_->pending(), 0);
        settle();
        QCOMPARE(readySpy_->count(), 1);
        QCOMPARE(server_->requests(), served);
        QCOMPARE(cache_->networkRequestsStarted(), 1);
        QCOMPARE(cache_->status(url), CoverCache::Status::Failed);
    }

    // A failure is not for ever: after the retry delay the address is announced again
    // and the next ask fetches it (the server may be back); a second failure waits
    // twice as long.
    void failureIsTriedAgainLater() {
        cache_->setRetryAfterMs(300);
        const QString url = server_->url(QStringLiteral("/blob/later"));  // no such blob yet
        QVERIFY(cache_->image(url, QSize(40, 40)).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(readyCount(url), 1, 15000);
        QCOMPARE(cache_->status(url), CoverCache::Status::Failed);
        QVERIFY(cache_->image(url, QSize(40, 40)).isNull());
        QCOMPARE(cache_->pending(), 0);

        server_->setBlob("later", encoded(halves(40, 40), "PNG"));
        QTRY_COMPARE_WITH_TIMEOUT(readyCount(url), 2, 15000);  // the failure expired
        QCOMPARE(cache_->status(url), CoverCache::Status::Empty);
        QVERIFY(!load(url, QSize(40, 40)).isNull());
        QCOMPARE(cache_->status(url), CoverCache::Status::Ready);
        QCOMPARE(cache_->networkRequestsStarted(), 2);
    }

    // What a cell draws for each state of its cover: no address is a quiet picture
    // (neither the loading dots nor the red mark), an address on its way the loading
    // dots, a failed one the red mark.
    void cellArtFollowsTheCoverState() {
        const QSize size(120, 90);
        const auto reddish = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += c.red() > 180 && c.green() < 110 && c.blue() < 110;
                }
            return n;
        };
        const coverArt::Art none = coverArt::forAddress(QString(), size);
        QCOMPARE(none.shown, coverArt::Shown::NoCover);
        QCOMPARE(none.image.size(), size);
        QCOMPARE(reddish(none.image), 0);
        QVERIFY(none.image != coverArt::placeholder(size));
        QCOMPARE(coverArt::forMaterial(QString(), size).shown, coverArt::Shown::NoCover);

        const QString failing = server_->url(QStringLiteral("/status/404"));
        QCOMPARE(coverArt::forAddress(failing, size).shown, coverArt::Shown::Placeholder);
        QTRY_COMPARE_WITH_TIMEOUT(CoverCache::instance()->status(failing),
                                  CoverCache::Status::Failed, 15000);
        const coverArt::Art failed = coverArt::forAddress(failing, size);
        QCOMPARE(failed.shown, coverArt::Shown::Error);
        QVERIFY(reddish(failed.image) > 50);
    }

    // The cap stops a reply at once: by its stated length before the body, or once the
    // bytes sent pass it, without waiting for the rest.
    void capStopsTheReadEarly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("cap");
        // The held replies send half of the picture's 480 kB and then nothing.
        QTest::newRow("stated length") << QStringLiteral("/held/noise") << qint64(300000);
        QTest::newRow("streamed") << QStringLiteral("/heldchunked/noise") << qint64(200000);
    }
    void capStopsTheReadEarly() {
        QFETCH(QString, path);
        QFETCH(qint64, cap);
        server_->setBlob("noise", noisePng());
        cache_->setMaxBytesPerCover(cap);
        const QString url = server_->url(path);
        cache_->image(url, QSize(50, 50));
        QTRY_COMPARE_WITH_TIMEOUT(cache_->status(url), CoverCache::Status::Failed, 10000);
        QCOMPARE(readyCount(url), 1);
        QCOMPARE(cache_->running(), 0);
    }

    // Only a status of 200-299 counts: Qt reports no error for a 3xx it does not follow.
    void onlySuccessStatusesCount_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<CoverCache::Status>("expected");
        QTest::newRow("200") << 200 << CoverCache::Status::Ready;
        QTest::newRow("203") << 203 << CoverCache::Status::Ready;
        QTest::newRow("300") << 300 << CoverCache::Status::Failed;
        QTest::newRow("302 without a location") << 302 << CoverCache::Status::Failed;
        QTest::newRow("404") << 404 << CoverCache::Status::Failed;
    }
    void onlySuccessStatusesCount() {
        QFETCH(int, status);
        QFETCH(CoverCache::Status, expected);
        PictureStatusServer pictures(encoded(halves(40, 40), "PNG"));
        const QString url = pictures.url(status);
        cache_->image(url, QSize(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(readyCount(url), 1, 10000);
        QCOMPARE(cache_->status(url), expected);
        QCOMPARE(cache_->image(url, QSize(20, 20), false).isNull(),
                 expected == CoverCache::Status::Failed);
        QCOMPARE(pictures.requests.load(), 1);
        cache_.reset();  // closes the connection before the server stops
    }

    // Addresses that cannot be fetched fail at once, without a request or a signal.
    void unusableAddressesFailAtOnce_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("not an address") << QStringLiteral("封面 图片");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/c.png");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("no host") << QStringLiteral("http://");
        QTest::newRow("relative") << QStringLiteral("/blob/c");
    }
    void unusableAddressesFailAtOnce() {
        QFETCH(QString, url);
        QCOMPARE(cache_->status(url), CoverCache::Status::Failed);
        QVERIFY(cache_->image(url, QSize(50, 50)).isNull());
        QCOMPARE(cache_->status(url), CoverCache::Status::Failed);
        QCOMPARE(cache_->pending(), 0);
        settle();
        QCOMPARE(readySpy_->count(), 0);
        QCOMPARE(cache_->networkRequestsStarted(), 0);
        QCOMPARE(server_->requests(), 0);
    }

    // A picture turned by its EXIF orientation is shown upright.
    void followsTheStatedOrientation() {
        // Stored 80 × 40, red left and blue right; turned a quarter clockwise it stands
        // 40 × 80, red on top.
        server_->setBlob("c", turnedQuarterClockwise(encoded(halves(80, 40), "JPEG")));
        const QImage upright = load(server_->url(QStringLiteral("/blob/c")), QSize(20, 40));
        QCOMPARE(upright.size(), QSize(20, 40));
        QVERIFY(near(upright.pixel(10, 5), kLeft, kScaled));
        QVERIFY(near(upright.pixel(10, 35), kRight, kScaled));
    }

    // A large JPEG decodes straight at a small size (the decoder scales it).
    void largeJpegDecodesScaled() {
        QImage big(6000, 5000, QImage::Format_Grayscale8);
        big.fill(90);
        server_->setBlob("c", encoded(big, "JPEG"));
        const QImage small = load(server_->url(QStringLiteral("/blob/c")), QSize(120, 100));
        QCOMPARE(small.size(), QSize(120, 100));
        QVERIFY(near(small.pixel(60, 50), QColor(90, 90, 90), 8));
    }

    // Cancelling drops the queue and the fetches: nothing arrives from them afterwards,
    // and the same addresses can be asked again.
    void cancelAllSilencesWhatRuns() {
        server_->setBlob("c", encoded(halves(32, 32), "PNG"));
        QStringList urls;
        for (int i = 0; i < 7; ++i) {
            urls << server_->url(QStringLiteral("/held/c?%1").arg(i));
            cache_->image(urls.last(), QSize(16, 16));
        }
        QTRY_COMPARE(server_->requests(), 4);
        cache_->cancelAll();
        QCOMPARE(cache_->running(), 0);
        QCOMPARE(cache_->pending(), 0);
        for (const QString& url : urls) QCOMPARE(cache_->status(url), CoverCache::Status::Empty);
        server_->release();
        settle();
        QCOMPARE(readySpy_->count(), 0);
        QCOMPARE(server_->requests(), 4);

        QCOMPARE(load(urls.first(), QSize(16, 16)).size(), QSize(16, 16));
        QCOMPARE(readySpy_->count(), 1);
    }

    // A receiver that cancels on the first signal gets no other, even for images that
    // were ready at the same time.
    void cancelFromAReadySlot() {
        server_->setBlob("c", encoded(halves(32, 32), "PNG"));
        const QString a = server_->url(QStringLiteral("/blob/c?a"));
        const QString b = server_->url(QStringLiteral("/blob/c?b"));
        QVERIFY(!load(a, QSize(16, 16)).isNull());
        QVERIFY(!load(b, QSize(16, 16)).isNull());
        cache_->clearMemory();
        QStringList received;
        connect(cache_.get(), &CoverCache::ready, this, [&](const QString& url) {
            received << url;
            cache_->cancelAll();
        });
        cache_->image(a, QSize(16, 16));
        cache_->image(b, QSize(16, 16));  // both decode from disk in one turn
        QTRY_COMPARE(received.size(), 1);
        settle();
        QCOMPARE(received.size(), 1);
        QCOMPARE(server_->requests(), 2);
    }

    // A cache deleted while fetching (its page closed) stops cleanly.
    void deletedWhileFetching() {
        server_->setBlob("c", encoded(halves(32, 32), "PNG"));
        QPointer<CoverCache> cache = new CoverCache;
        int announced = 0;
        connect(cache, &CoverCache::ready, this, [&] { ++announced; });
        for (int i = 0; i < 6; ++i)
            cache->image(server_->url(QStringLiteral("/held/c?%1").arg(i)), QSize(16, 16));
        QTRY_COMPARE(server_->requests(), 4);
        delete cache;
        server_->release();
        settle();
        QCOMPARE(announced, 0);
    }

    // Decoded images stay within the memory budget, the most recent kept; an evicted one
    // comes back from disk.
    void memoryBudgetEvicts() {
        server_->setBlob("c", encoded(halves(200, 200), "PNG"));
        const qint64 oneCover = 100 * 100 * 4;
        cache_->setMemoryBudgetBytes(5 * oneCover);
        QStringList urls;
        for (int i = 0; i < 20; ++i) {
            urls << server_->url(QStringLiteral("/blob/c?%1").arg(i));
            QCOMPARE(load(urls.last(), QSize(100, 100)).size(), QSize(100, 100));
            QVERIFY(cache_->memoryBytes() <= 5 * oneCover);
        }
        QCOMPARE(cache_->memoryBytes(), 5 * oneCover);
        QVERIFY(!cache_->image(urls.last(), QSize(100, 100), false).isNull());
        QVERIFY(cache_->image(urls.first(), QSize(100, 100), false).isNull());
        QCOMPARE(cache_->status(urls.first()), CoverCache::Status::Ready);
        QCOMPARE(load(urls.first(), QSize(100, 100)).size(), QSize(100, 100));
        QCOMPARE(server_->requests(), 20);
        QCOMPARE(cache_->networkRequestsStarted(), 20);
    }
};

VIDRAKE_TEST_GUI_MAIN(TestCoverCache)
#include "tst_cover_cache.moc"
