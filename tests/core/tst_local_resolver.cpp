// The local resolver: the real yt-dlp against pages served on 127.0.0.1, a small fake
// yt-dlp (a shell script written at test time) for the faults, and the headers kept
// for a video address.
#include <QtTest>

#include <QNetworkCookie>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/parse/localResolver.h"
#include "core/parse/videoRequest.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/addressHeaders.h"
#include "support/LogCapture.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"
#include "support/VideoPageServer.h"

namespace {

// What one resolution delivered through its callbacks.
struct Outcome {
    int failures = 0;
    int successes = 0;
    QString message;
    parse::Resolution resolution;
    int calls() const { return failures + successes; }
};

void waitFor(const Outcome& out) {
    QTRY_VERIFY_WITH_TIMEOUT(out.calls() > 0, 30000);
    QTest::qWait(50);  // a second callback would arrive by now
}

Outcome resolveNow(const QString& link) {
    Outcome out;
    localResolver::resolve(
        link,
        [&](const QString& m) {
            ++out.failures;
            out.message = m;
        },
        [&](const parse::Resolution& r) {
            ++out.successes;
            out.resolution = r;
        });
    waitFor(out);
    return out;
}

// Whether a process of this id still exists (a zombie that nobody reaped does).
bool processExists(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

QString headerValue(const parse::Headers& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(v);
    return QString();
}

}  // namespace

class TestLocalResolver : public QObject {
    Q_OBJECT
private:
    QTemporaryDir* dir = nullptr;
    VideoPageServer* pages = nullptr;

    QString pidFile() const { return dir->filePath(QStringLiteral("fake.pid")); }
    QString argsFile() const { return dir->filePath(QStringLiteral("fake.args")); }

    // A fake yt-dlp: it records its process id and its arguments (one a line), then runs
    // `body`; the resolver is pointed at it.
    void useFake(const QByteArray& body) {
        const QString path = dir->filePath(QStringLiteral("yt-dlp"));
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho $$ > '" + pidFile().toUtf8() + "'\n: > '" +
                     argsFile().toUtf8() + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                     argsFile().toUtf8() + "'; done\n" + body + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ServiceSettings::current().ytdlpPath = path;
    }
    qint64 fakePid() const {
        QFile f(pidFile());
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return f.readAll().trimmed().toLongLong();
    }
    QStringList fakeArgs() const {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static TaskObject currentGroup() {
        return queryTaskObject(*global::db, QStringLiteral("isCurrent == 1"))->first();
    }
    static int materialCount() { return storerows::count(*global::db, "MaterialObject"); }

    // A page with a video, its cover and the clip, served under `name`.
    QString servePage(const std::string& name, const QString& title) {
        pages->setMedia(name + ".mp4", VideoPageServer::smallMp4(), "video/mp4");
        pages->setMedia(name + ".jpg", VideoPageServer::smallJpeg(), "image/jpeg");
        pages->setPage(name,
                       pages->videoPage(title, "/media/" + QString::fromStdString(name) + ".jpg",
                                        "/media/" + QString::fromStdString(name) + ".mp4"));
        return pages->url("/page/" + QString::fromStdString(name));
    }

private slots:
    void initTestCase() {
        QVERIFY2(!VideoPageServer::smallMp4().isEmpty(), "ffmpeg (scripts/install-deps.sh)");
        QVERIFY2(!QStandardPaths::findExecutable("yt-dlp").isEmpty(),
                 "yt-dlp (scripts/install-deps.sh)");
    }
    void init() {
        global::resetForTests();
        dir = new QTemporaryDir();
        pages = new VideoPageServer();
        global::db = global::openDataBaseIn(dir->path());
        QVERIFY(global::db);
        ServiceSettings::current() = ServiceSettings{};  // a fresh machine: no parse service
    }
    void cleanup() {
        QCOMPARE(localResolver::runningCount(), 0);
        delete pages;
        delete dir;
        global::resetForTests();
    }

    void realPagesResolve_data();
    void realPagesResolve();
    void extractionStoresThePageAndResolvesItAgain();
    void faultsEndWithTheirMessage_data();
    void faultsEndWithTheirMessage();
    void cookieValuesNeverReachTheLog();
    void proxyIsHandedOver_data();
    void proxyIsHandedOver();
    void dashLinkStaysALink();
    void stopAndQuitEndTheChild();
    void jsonIsRead_data();
    void jsonIsRead();
    void headersOutliveMemoryWithoutTheirCookies();
    void engineIsDescribed();
};

// The real yt-dlp's generic extractor reads what sharing pages carry.
void TestLocalResolver::realPagesResolve_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("og tags") << "og";
    QTest::newRow("video element") << "video";
    QTest::newRow("direct media link") << "direct";
}

void TestLocalResolver::realPagesResolve() {
    QFETCH(QString, kind);
    QString link, title, cover;
    const QString video = pages->url("/media/clip.mp4");
    pages->setMedia("clip.mp4", VideoPageServer::smallMp4(), "video/mp4");
    if (kind == "og") {
        link = servePage("og", QStringLiteral("春天的小猫"));
        title = QStringLiteral("春天的小猫");
        cover = pages->url("/media/og.jpg");
        const QString ogVideo = pages->url("/media/og.mp4");
        const Outcome out = resolveNow(link);
        QCOMPARE(out.message, QString());
        QCOMPARE(out.resolution.video, ogVideo);
        QCOMPARE(out.resolution.title, title);
        QCOMPARE(out.resolution.cover, cover);
        // The host is asked the way yt-dlp asked: from the page, as a browser.
        QCOMPARE(headerValue(out.resolution.headers, "Referer"), link);
        QVERIFY(headerValue(out.resolution.headers, "User-Agent").startsWith("Mozilla/"));
        return;
    }
    if (kind == "video") {
        pages->setPage("video",
                       QStringLiteral("<html><head><title>视频元素页面</title></head>"
                                      "<body><video src=\"/media/clip.mp4\" "
                                      "poster=\"/media/poster.jpg\"></video></body></html>"));
        link = pages->url("/page/video");
        const Outcome out = resolveNow(link);
        QCOMPARE(out.message, QString());
        QCOMPARE(out.resolution.video, video);
        QVERIFY2(out.resolution.title.startsWith(QStringLiteral("视频元素页面")),
                 qPrintable(out.resolution.title));
        QCOMPARE(out.resolution.cover, pages->url("/media/poster.jpg"));
        return;
    }
    // A link straight to the clip: its name is the title, and there is no cover.
    const Outcome out = resolveNow(video);
    QCOMPARE(out.message, QString());
    QCOMPARE(out.resolution.video, video);
    QCOMPARE(out.resolution.title, QStringLiteral("clip"));
    QCOMPARE(out.resolution.cover, QString());
}

// With no parse service configured an extraction resolves locally and stores the
// page's title, cover and video; re-extracting the stored (encoded) share address
// gives the same video again; the headers are kept for the video address.
void TestLocalResolver::extractionStoresThePageAndResolvesItAgain() {
    const QString link = servePage("share", QStringLiteral("分享的视频 & 标题"));
    const TaskObject group = currentGroup();
    int failures = 0;
    QString message;
    std::optional<MaterialObject> stored;
    videoRequest::request(
        link,
        [&](const QString& m) {
            ++failures;
            message = m;
        },
        [&](const MaterialObject& m) { stored = m; }, group);
    QTRY_VERIFY_WITH_TIMEOUT(stored || failures > 0, 30000);
    QVERIFY2(stored, qPrintable(message));

    const QList<MaterialObject> rows = *queryMaterialObject(*global::db);
    QCOMPARE(rows.size(), 1);
    const MaterialObject& m = rows.first();
    QCOMPARE(m.key, stored->key);
    QCOMPARE(m.taskKey, group.key);
    QCOMPARE(m.name, QStringLiteral("分享的视频 & 标题"));
    QCOMPARE(m.imageUrl, pages->url("/media/share.jpg"));
    QCOMPARE(m.url, pages->url("/media/share.mp4"));
    QCOMPARE(m.homeUrl, QString::fromLatin1(QUrl::toPercentEncoding(link)));
    // The group takes the material's cover, as with the parse service.
    QCOMPARE(currentGroup().imageUrl, m.imageUrl);

    const std::optional<parse::Headers> headers = addressHeaders::lookup(*global::db, m.url);
    QVERIFY(headers);
    QCOMPARE(headerValue(*headers, "Referer"), link);

    int again = 0;
    BasicClass fresh;
    QString againMessage;
    videoRequest::request_homeurl(
        m.homeUrl, [&](const QString& text) { againMessage = text; },
        [&](const BasicClass& b, int index) {
            ++again;
            fresh = b;
            QCOMPARE(index, -1);
        });
    QTRY_VERIFY_WITH_TIMEOUT(again > 0 || !againMessage.isEmpty(), 30000);
    QCOMPARE(againMessage, QString());
    QCOMPARE(fresh.url, m.url);
    QCOMPARE(fresh.image, m.imageUrl);
    QCOMPARE(materialCount(), 1);
}

// Each fault ends with its message; nothing is stored and the child is gone.
void TestLocalResolver::faultsEndWithTheirMessage_data() {
    QTest::addColumn<QByteArray>("body");  // the fake's behaviour; empty: no executable
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("message");

    QTest::newRow("not found") << QByteArray() << 60000 << localResolver::notFoundMessage();
    QTest::newRow("unsupported link")
        << QByteArray(
               "echo \"ERROR: Unsupported URL: https://example.com/x\" >&2; echo null; "
               "exit 1")
        << 60000 << QStringLiteral("不支持该链接");
    QTest::newRow("refused 403")
        << QByteArray(
               "echo 'ERROR: [generic] x: Unable to download webpage: HTTP Error 403: "
               "Forbidden' >&2; exit 1")
        << 60000 << localResolver::refusedMessage(403);
    QTest::newRow("refused 429")
        << QByteArray("echo 'ERROR: [douyin] 7: HTTP Error 429: Too Many Requests' >&2; exit 1")
        << 60000 << localResolver::refusedMessage(429);
    QTest::newRow("no video formats")
        << QByteArray("echo 'ERROR: [xhs] 64a: No video formats found!' >&2; exit 1") << 60000
        << localResolver::kNoVideo;
    QTest::newRow("only audio in the answer")
        << QByteArray(
               "echo '{\"title\":\"t\",\"formats\":[{\"url\":\"http://127.0.0.1:9/a.m4a\","
               "\"vcodec\":\"none\",\"acodec\":\"mp4a\"}]}'")
        << 60000 << localResolver::kNoVideo;
    QTest::newRow("garbage") << QByteArray("echo 'Traceback (most recent call last):'; exit 0")
                             << 60000 << localResolver::kNotJson;
    QTest::newRow("hang") << QByteArray("exec sleep 30") << 300
                          << localResolver::timeoutMessage(300);
    QTest::newRow("100 MB of output")
        << QByteArray("exec head -c 104857600 /dev/zero") << 60000 << localResolver::kTooLarge;
}

void TestLocalResolver::faultsEndWithTheirMessage() {
    QFETCH(QByteArray, body);
    QFETCH(int, timeoutMs);
    QFETCH(QString, message);
    if (body.isEmpty())
        ServiceSettings::current().ytdlpPath = dir->filePath(QStringLiteral("no-such-yt-dlp"));
    else
        useFake(body);
    ServiceSettings::current().ytdlpTimeoutMs = timeoutMs;

    int failures = 0, successes = 0;
    QString got;
    videoRequest::request(
        QStringLiteral("https://v.douyin.com/RH7Gvmr/"),
        [&](const QString& m) {
            ++failures;
            got = m;
        },
        [&](const MaterialObject&) { ++successes; }, currentGroup());
    QTRY_VERIFY_WITH_TIMEOUT(failures + successes > 0, 30000);
    QTest::qWait(50);
    QCOMPARE(failures, 1);
    QCOMPARE(successes, 0);
    QCOMPARE(got, message);
    QCOMPARE(materialCount(), 0);
    QVERIFY(storerows::count(*global::db, "address_headers") <= 0);  // none, or no table
    QCOMPARE(localResolver::runningCount(), 0);
    if (!body.isEmpty()) {
        QTRY_VERIFY(fakePid() > 0);
        QVERIFY2(!processExists(fakePid()), "the child was neither killed nor reaped");
    }
}

// yt-dlp's own words reach the log, never a cookie's value: neither the cookies file's
// values nor a Cookie header it printed. The cookies file is handed to yt-dlp.
// The application's proxy reaches yt-dlp: the system's is yt-dlp's own default, none is
// an empty --proxy, a manual one --proxy with its address, and one with a password goes
// in the environment only, never on the command line.
void TestLocalResolver::proxyIsHandedOver_data() {
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("arguments");  // after --skip-download, before "--"
    QTest::addColumn<QString>("environment");    // http_proxy as yt-dlp sees it
    QTest::newRow("system") << "system"
                            << "" << QStringList() << "";
    QTest::newRow("none") << "none"
                          << "" << QStringList{"--proxy", ""} << "";
    QTest::newRow("manual") << "socks5://127.0.0.1:1080"
                            << "" << QStringList{"--proxy", "socks5://127.0.0.1:1080"} << "";
    QTest::newRow("manual with a password")
        << "http://127.0.0.1:3128"
        << "me" << QStringList() << "http://me:p%40ss@127.0.0.1:3128";
}

void TestLocalResolver::proxyIsHandedOver() {
    QFETCH(QString, proxy);
    QFETCH(QString, user);
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    const QString envFile = dir->filePath(QStringLiteral("fake.env"));
    useFake("printf '%s' \"$http_proxy\" > '" + envFile.toUtf8() + "'\nexit 1");
    ServiceSettings::current().proxy = proxy;
    ServiceSettings::current().proxyUser = user;
    ServiceSettings::current().proxyPassword = QStringLiteral("p@ss");
    resolveNow(QStringLiteral("https://v.example.com/x"));
    QStringList args = fakeArgs();
    // fakeArgs skips empty lines: an empty --proxy shows as --proxy followed by "--".
    const qsizetype from = args.indexOf(QStringLiteral("--skip-download")) + 1;
    const qsizetype to = args.indexOf(QStringLiteral("--"));
    QVERIFY(from > 0 && to >= from);
    QStringList expected = arguments;
    expected.removeAll(QString());
    QCOMPARE(args.mid(from, to - from), expected);
    QVERIFY(!fakeArgs().join(' ').contains(QStringLiteral("p@ss")));
    QFile env(envFile);
    QVERIFY(env.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(env.readAll()), environment);
}

void TestLocalResolver::cookieValuesNeverReachTheLog() {
    const QString cookies = dir->filePath(QStringLiteral("cookies.txt"));
    QFile f(cookies);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "# Netscape HTTP Cookie File\n"
        ".douyin.com\tTRUE\t/\tTRUE\t0\tsessionid\tS3cr3tSessionValue\n");
    f.close();
    ServiceSettings::current().ytdlpCookies = cookies;
    useFake(
        "echo 'ERROR: [douyin] 7: HTTP Error 403: Forbidden (sessionid=S3cr3tSessionValue)' "
        ">&2\necho 'Cookie: ttwid=AnotherS3cret; odin=1' >&2\nexit 1");
    LogCapture log;
    const Outcome out = resolveNow(QStringLiteral("https://v.douyin.com/abc/"));
    QCOMPARE(out.message, localResolver::refusedMessage(403));
    QVERIFY2(log.contains("HTTP Error 403"), qPrintable(log.text()));
    QVERIFY2(!log.contains("S3cr3tSessionValue"), qPrintable(log.text()));
    QVERIFY2(!log.contains("AnotherS3cret"), qPrintable(log.text()));
    const QStringList args = fakeArgs();
    const qsizetype at = args.indexOf(QStringLiteral("--cookies"));
    QVERIFY(at >= 0 && at + 1 < args.size());
    QCOMPARE(args[at + 1], cookies);
}

// A link that begins with "-" reaches yt-dlp as a link, never as an option: the fake
// sees it after "--", and the real yt-dlp rejects it as a link instead of obeying it.
void TestLocalResolver::dashLinkStaysALink() {
    const QString link = QStringLiteral("--exec=touch %1").arg(dir->filePath("pwned"));
    useFake("echo \"ERROR: Unsupported URL: $1\" >&2; exit 1");
    const Outcome fake = resolveNow(link);
    QCOMPARE(fake.message, localResolver::kUnsupported);
    const QStringList expected = {"--ignore-config",
                                  "--dump-single-json",
                                  "--no-playlist",
                                  "--no-warnings",
                                  "--skip-download",
                                  "--",
                                  link};
    QCOMPARE(fakeArgs(), expected);

    ServiceSettings::current().ytdlpPath.clear();  // the real one, from PATH
    for (const QString& dashed : {QStringLiteral("--version"), link}) {
        const Outcome real = resolveNow(dashed);
        QCOMPARE(real.successes, 0);
        QCOMPARE(real.message, localResolver::kUnsupported);
    }
    QVERIFY(!QFile::exists(dir->filePath("pwned")));
}

// Stop ends a running child at once (killed and reaped) with the cancel message;
// quitting ends every child without calling anyone back.
void TestLocalResolver::stopAndQuitEndTheChild() {
    useFake("exec sleep 30");
    Outcome stopped;
    const localResolver::Cancel stop = localResolver::resolve(
        QStringLiteral("https://v.douyin.com/abc/"),
        [&](const QString& m) {
            ++stopped.failures;
            stopped.message = m;
        },
        [&](const parse::Resolution&) { ++stopped.successes; });
    QTRY_VERIFY(fakePid() > 0);
    const qint64 pid = fakePid();
    QVERIFY(processExists(pid));
    QCOMPARE(localResolver::runningCount(), 1);
    stop();
    QVERIFY(!processExists(pid));
    waitFor(stopped);
    QCOMPARE(stopped.failures, 1);
    QCOMPARE(stopped.message, QStringLiteral("网络请求错误:请求已取消"));
    stop();  // once ended, nothing more
    QTest::qWait(50);
    QCOMPARE(stopped.calls(), 1);

    QFile::remove(pidFile());
    int calls = 0;
    for (int i = 0; i < 2; ++i)
        localResolver::resolve(
            QStringLiteral("https://v.douyin.com/x%1/").arg(i), [&](const QString&) { ++calls; },
            [&](const parse::Resolution&) { ++calls; });
    QTRY_VERIFY(fakePid() > 0);
    const qint64 last = fakePid();
    QTRY_COMPARE(localResolver::runningCount(), 2);
    localResolver::killAll();
    QCOMPARE(localResolver::runningCount(), 0);
    QVERIFY(!processExists(last));
    QTest::qWait(100);
    QCOMPARE(calls, 0);
}

// What is taken from yt-dlp's JSON.
void TestLocalResolver::jsonIsRead_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("video");
    // The cookies handed over for the video: a Cookie header as "Cookie: value", each
    // Set-Cookie line as "name=value@domain/path", " secure" and " until <seconds>".
    QTest::addColumn<QString>("cookie");

    QTest::newRow("url over formats, thumbnail over thumbnails")
        << QByteArray(R"({"title":"T","url":"https://v/u.mp4","thumbnail":"https://i/t.jpg",
            "thumbnails":[{"url":"https://i/a.jpg"}],
            "formats":[{"url":"https://v/f.mp4","vcodec":"h264","acodec":"aac"}]})")
        << "T"
        << "https://i/t.jpg"
        << "https://v/u.mp4"
        << "";
    QTest::newRow("best format with video and audio, mp4 first")
        << QByteArray(R"({"title":"T","thumbnails":[{"url":"https://i/small.jpg"},
            {"url":"https://i/large.jpg"}],"formats":[
            {"url":"https://v/low.mp4","ext":"mp4","vcodec":"avc1","acodec":"mp4a"},
            {"url":"https://v/high.mp4","ext":"mp4","vcodec":"avc1","acodec":"mp4a"},
            {"url":"https://v/both.webm","ext":"webm","vcodec":"vp9","acodec":"opus"},
            {"url":"https://v/video-only.mp4","ext":"mp4","vcodec":"avc1","acodec":"none"},
            {"url":"https://v/audio-only.m4a","ext":"m4a","vcodec":"none","acodec":"mp4a"}]})")
        << "T"
        << "https://i/large.jpg"
        << "https://v/high.mp4"
        << "";
    QTest::newRow("no mp4 with both: the best other")
        << QByteArray(R"({"webpage_url_basename":"page.html","formats":[
            {"url":"https://v/a.webm","ext":"webm","vcodec":"vp9","acodec":"opus"},
            {"url":"https://v/only.mp4","ext":"mp4","vcodec":"avc1","acodec":"none"}]})")
        << "page.html"
        << ""
        << "https://v/a.webm"
        << "";
    QTest::newRow("cookies field: each cookie keeps its scope")
        << QByteArray(
               R"({"title":"T","url":"https://v/u.mp4","http_headers":{"Referer":"https://p/"},
            "cookies":"sid=abc; Domain=.p.com; Path=/; Secure; Expires=1900000000; lang=zh; Domain=www.p.com; Path=/v; loose=1"})")
        << "T"
        << ""
        << "https://v/u.mp4"
        << "sid=abc@.p.com/ secure until 1900000000; lang=zh@www.p.com/v";
    QTest::newRow("a Cookie header (older yt-dlp) stays one")
        << QByteArray(
               R"({"title":"T","url":"https://v/u.mp4","http_headers":{"Cookie":"sid=abc; lang=zh"},
            "cookies":"other=1; Domain=.p.com; Path=/"})")
        << "T"
        << ""
        << "https://v/u.mp4"
        << "Cookie: sid=abc; lang=zh";
    QTest::newRow("the page's title, without the number yt-dlp gave its first video")
        << QByteArray(R"json({"_type":"playlist","title":"网页视频 cat","entries":[
            {"url":"https://v/1.mp4","title":"网页视频 cat (1)"},
            {"url":"https://v/1.mp4","title":"网页视频 cat (2)"}]})json")
        << "网页视频 cat"
        << ""
        << "https://v/1.mp4"
        << "";
    QTest::newRow("a number that is the video's own stays")
        << QByteArray(R"json({"_type":"playlist","title":"合集","entries":[
            {"url":"https://v/1.mp4","title":"第一集 (1)"}]})json")
        << "第一集 (1)"
        << ""
        << "https://v/1.mp4"
        << "";
    QTest::newRow("a page of several videos: the first")
        << QByteArray(R"({"_type":"playlist","title":"Page","entries":[
            {"url":"https://v/1.mp4"},{"url":"https://v/2.mp4","title":"two"}]})")
        << "Page"
        << ""
        << "https://v/1.mp4"
        << "";
}

void TestLocalResolver::jsonIsRead() {
    QFETCH(QByteArray, json);
    QFETCH(QString, title);
    QFETCH(QString, cover);
    QFETCH(QString, video);
    QFETCH(QString, cookie);
    parse::Resolution r;
    QCOMPARE(localResolver::readResolution(json, &r), QString());
    QCOMPARE(r.title, title);
    QCOMPARE(r.cover, cover);
    QCOMPARE(r.video, video);
    QStringList cookies;
    if (const QString header = headerValue(r.headers, "Cookie"); !header.isEmpty())
        cookies << "Cookie: " + header;
    for (const auto& [name, value] : r.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0) continue;
        for (const QNetworkCookie& c : QNetworkCookie::parseCookies(value)) {
            QString text =
                QString::fromUtf8(c.name() + '=' + c.value()) + '@' + c.domain() + c.path();
            if (c.isSecure()) text += " secure";
            if (!c.isSessionCookie())
                text += " until " + QString::number(c.expirationDate().toSecsSinceEpoch());
            cookies << text;
        }
    }
    QCOMPARE(cookies.join("; "), cookie);
}

// The table keeps the headers without cookie values; a later start (another path to
// the same file: nothing in memory) gets them back, or, when a cookie was named,
// nothing until the address is resolved again. The three tables stay as they were.
void TestLocalResolver::headersOutliveMemoryWithoutTheirCookies() {
    Database& db = *global::db;
    const parse::Headers plain = {{"Referer", "https://p/1"}, {"User-Agent", "Mozilla/5.0"}};
    const parse::Headers withCookie = {{"Referer", "https://p/2"},
                                       {"Cookie", "sid=TopS3cret"},
                                       {"Set-Cookie", "tok=Sc0ped; domain=.p; path=/"}};
    addressHeaders::remember(db, "https://v/1.mp4", plain);
    addressHeaders::remember(db, "https://v/2.mp4", withCookie);
    QCOMPARE(addressHeaders::lookup(db, "https://v/1.mp4"), plain);
    QCOMPARE(addressHeaders::lookup(db, "https://v/2.mp4"), withCookie);
    QCOMPARE(addressHeaders::lookup(db, "https://v/none.mp4"), parse::Headers{});

    QString stored;
    QVERIFY(db.select("address_headers", {}, {}, {}, {}, [&](const Database::Cursor& row) {
                  for (int c = 0; c < 3; ++c) stored += row.text(c) + '|';
                  return true;
              }).isEmpty());
    QVERIFY2(!stored.contains("TopS3cret") && !stored.contains("Sc0ped"), qPrintable(stored));

    const QString alias = dir->filePath("alias.db");
    QVERIFY(QFile::link(db.path(), alias));
    QString error;
    const std::unique_ptr<Database> later = Database::open(alias, &error);
    QVERIFY2(later, qPrintable(error));
    QCOMPARE(addressHeaders::lookup(*later, "https://v/1.mp4"), plain);
    QCOMPARE(addressHeaders::lookup(*later, "https://v/2.mp4"), std::nullopt);
    QCOMPARE(addressHeaders::lookup(*later, "https://v/none.mp4"), parse::Headers{});

    QString schema;
    QVERIFY(db.select("sqlite_master", "type == 'table' AND name != 'address_headers'", {},
                      "name ASC", {},
                      [&](const Database::Cursor& row) {
                          schema += row.text(4) + '\n';
                          return true;
                      })
                .isEmpty());
    QCOMPARE(schema, tables::kCreateClientObject + '\n' + tables::kCreateMaterialObject + '\n' +
                         tables::kCreateTaskObject + '\n');
}

// The settings page's line: the parse service, the local yt-dlp with its version, or
// none found.
void TestLocalResolver::engineIsDescribed() {
    QProcess version;
    version.start(QStandardPaths::findExecutable("yt-dlp"), {"--version"});
    QVERIFY(version.waitForFinished(30000));
    const QString installed = QString::fromUtf8(version.readAllStandardOutput()).trimmed();
    QVERIFY(!installed.isEmpty());

    const auto describe = [](QObject* context) {
        QString text;
        localResolver::describeEngine(context, [&text](const QString& t) { text = t; });
        (void)QTest::qWaitFor([&text] { return !text.isEmpty(); }, 30000);
        return text;  // empty when no answer came
    };
    QObject context;
    QCOMPARE(describe(&context), QStringLiteral("本地 (yt-dlp %1)").arg(installed));
    ServiceSettings::current().ytdlpPath = dir->filePath("missing/yt-dlp");
    QCOMPARE(describe(&context), QStringLiteral("本地 (未找到 yt-dlp)"));
    ServiceSettings::current().parseBaseUrl = QStringLiteral("http://127.0.0.1:9");
    ServiceSettings::current().parseKey = QStringLiteral("K");
    ServiceSettings::current().parseToken = QStringLiteral("T");
    QCOMPARE(describe(&context), QStringLiteral("解析服务"));
    ServiceSettings::current().parseEngine = ServiceSettings::ParseEngine::Local;
    ServiceSettings::current().ytdlpPath.clear();
    QCOMPARE(describe(&context), QStringLiteral("本地 (yt-dlp %1)").arg(installed));

    // Nothing is called once the asking object is gone.
    bool called = false;
    auto* gone = new QObject;
    localResolver::describeEngine(gone, [&called](const QString&) { called = true; });
    delete gone;
    QTest::qWait(200);
    QTRY_COMPARE(localResolver::runningCount(), 0);
    QTest::qWait(50);  // its answer would be delivered by now
    QVERIFY(!called);
}

VIDRAKE_TEST_GUILESS_MAIN(TestLocalResolver)
#include "tst_local_resolver.moc"
