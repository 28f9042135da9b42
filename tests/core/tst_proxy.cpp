// The proxy the user chose carries every request of the application: a download, a
// cover, a cloud call and yt-dlp's own page request go through a proxy on 127.0.0.1
// when one is chosen, none does with "none", and a proxy that cannot be reached is
// named in the failure.
#include <QtTest>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/leancloud.h"
#include "core/download/download.h"
#include "core/net/proxy.h"
#include "core/parse/localResolver.h"
#include "core/store/Objects.h"
#include "support/FileServer.h"
#include "support/ForwardingProxy.h"
#include "support/LeanCloudDouble.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/TestEnv.h"
#include "support/VideoPageServer.h"

namespace {

// Downloads `url` into `path`; the failure text, or nothing.
std::optional<QString> fetch(const QString& url, const QString& path) {
    std::optional<download::Progress> last;
    download::download(url, path, [&last](const download::Progress& p) {
        if (p.finished || !p.failure.isEmpty()) last = p;
    });
    if (!QTest::qWaitFor([&last] { return last.has_value(); }, 20000))
        return QStringLiteral("no end");
    if (last->finished) return std::nullopt;
    return last->failure;
}

bool cloudAnswers() {
    std::optional<bool> exists;
    leancloud::isExistLoginObject(QStringLiteral("client-1"),
                                  [&exists](bool found) { exists = found; });
    return QTest::qWaitFor([&exists] { return exists.has_value(); }, 20000);
}

// The local resolver's answer for `link`: the failure text, or nothing.
std::optional<QString> resolve(const QString& link) {
    std::optional<QString> failure;
    bool ended = false;
    localResolver::resolve(
        link,
        [&](const QString& message) {
            failure = message;
            ended = true;
        },
        [&](const parse::Resolution&) { ended = true; });
    if (!QTest::qWaitFor([&ended] { return ended; }, 60000)) return QStringLiteral("no end");
    return failure;
}

}  // namespace

class TestProxy : public QObject {
    Q_OBJECT
private slots:
    void init() { global::resetForTests(); }
    void cleanup() {
        ServiceSettings::current() = ServiceSettings{};
        net::useProxy(net::Proxy{});
        global::resetForTests();
    }
    void everyRequestTakesTheChosenWay();
    void anUnreachableProxyIsNamed();
};

void TestProxy::everyRequestTakesTheChosenWay() {
    QVERIFY2(!QStandardPaths::findExecutable("yt-dlp").isEmpty(),
             "yt-dlp (scripts/install-deps.sh)");
    QTemporaryDir dir;
    FileServer files;
    VideoPageServer pages;
    ParseServiceDouble parse;
    LeanCloudDouble cloud;
    ForwardingProxy proxy;
    testnet::useServices(parse, &cloud);
    ServiceSettings::current().parseEngine = ServiceSettings::ParseEngine::Local;
    pages.setMedia("clip.mp4", VideoPageServer::smallMp4(), "video/mp4");
    pages.setMedia("clip.jpg", VideoPageServer::smallJpeg(), "image/jpeg");
    pages.setPage("share",
                  pages.videoPage(QStringLiteral("代理"), "/media/clip.jpg", "/media/clip.mp4"));

    const QString video = files.url(QStringLiteral("/file/300000"));
    const QString cover = files.url(QStringLiteral("/file/4000?c.jpg"));
    const QString page = pages.url(QStringLiteral("/page/share"));
    struct Way {
        QString setting;
        bool throughProxy;
    };
    for (const Way& way : {Way{proxy.url(), true}, Way{QStringLiteral("none"), false}}) {
        ServiceSettings::current().proxy = way.setting;
        net::useProxy(ServiceSettings::current().proxyChoice());
        const qsizetype before = proxy.targets().size();

        QCOMPARE(fetch(video, dir.filePath("v.mp4")), std::nullopt);
        QVERIFY(FileServer::holdsPattern(dir.filePath("v.mp4"), 300000));
        QCOMPARE(fetch(cover, dir.filePath("c.jpg")), std::nullopt);
        QVERIFY(cloudAnswers());
        QCOMPARE(resolve(page), std::nullopt);

        const QList<QByteArray> carried = proxy.targets().mid(before);
        if (!way.throughProxy) {
            QCOMPARE(carried, QList<QByteArray>());
            continue;
        }
        QVERIFY(carried.contains(video.toLatin1()));
        QVERIFY(carried.contains(cover.toLatin1()));
        QVERIFY(std::any_of(carried.cbegin(), carried.cend(), [&cloud](const QByteArray& t) {
            return t.startsWith(cloud.baseUrl().toLatin1() + "/1.1/classes/");
        }));
        QVERIFY2(carried.contains(page.toLatin1()), carried.join(' ').constData());
    }
}

void TestProxy::anUnreachableProxyIsNamed() {
    QTemporaryDir dir;
    FileServer files;
    const QString refusing = testnet::refusingBaseUrl();
    ServiceSettings::current().proxy = refusing;
    net::useProxy(ServiceSettings::current().proxyChoice());
    const std::optional<QString> failure =
        fetch(files.url(QStringLiteral("/file/1000")), dir.filePath("v.mp4"));
    QVERIFY(failure.has_value());
    QVERIFY2(failure->contains(QUrl(refusing).authority()), qPrintable(*failure));
    QCOMPARE(files.requests(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath("v.mp4")));
}

VIDRAKE_TEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
