// Stored video addresses made fresh before they are used: a video host on 127.0.0.1
// that signs its addresses with x-expires and refuses expired ones with 403, the parse
// service double that hands out a new address on a new extraction, real SQLite files,
// real downloads, and the task-groups controller driven without widgets.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/Environment.h"
#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/download/download.h"
#include "core/flows/TaskActivityState.h"
#include "core/flows/freshAddress.h"
#include "core/net/http.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/addressHeaders.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"

namespace {

// The test's "now": 2027-01-15, read by the application through its clock and by the
// video host when it checks an address.
constexpr qint64 kNowMs = 1800000000000;
constexpr qint64 kNowS = kNowMs / 1000;

// A video host that signs its addresses. GET /v/NAME serves the video NAME, unless
//   x-expires=S   names a moment that has passed (S seconds, by the test's now): 403
//   answer=CODE   the status CODE
//   answer=page   a login page (text/html)
//   answer=pagebody  a page sent without its type (application/octet-stream)
// It records every request's target and headers (names in lower case).
class VideoHost {
public:
    struct Seen {
        std::string target;
        std::multimap<std::string, std::string> headers;
        std::optional<std::string> header(const std::string& name) const {
            const auto it = headers.find(name);
            return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
        }
    };

    VideoHost() {
        m_server.Get(R"(/v/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (req.has_param("x-expires") &&
                std::stoll(req.get_param_value("x-expires")) * 1000 <= kNowMs) {
                res.status = 403;
                res.set_content("expired", "text/plain");
                return;
            }
            const std::string answer = req.get_param_value("answer");
            if (answer == "page") {
                res.set_content("<!DOCTYPE html><html><body>请登录</body></html>",
                                "text/html; charset=utf-8");
            } else if (answer == "pagebody") {
                res.set_content("\r\n  <HTML><head><title>login</title></head></HTML>",
                                "application/octet-stream");
            } else if (!answer.empty()) {
                res.status = std::stoi(answer);
                res.set_content("refused", "text/plain");
            } else {
                res.set_content(video(req.matches[1]), "video/mp4");
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 2000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~VideoHost() {
        net::closeIdleConnections();  // the server waits for the kept ones to close
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    // The bytes of the video NAME: an MP4 start, then the name, many times.
    static std::string video(const std::string& name) {
        std::string bytes(
            "\0\0\0\x18"
            "ftypisom",
            12);
        for (int i = 0; i < 500; ++i) bytes += name;
        return bytes;
    }
    // An address of the video NAME with a query.
    QString url(const QString& name, const QString& query = {}) const {
        return QStringLiteral("http://127.0.0.1:%1/v/%2").arg(m_port).arg(name) +
               (query.isEmpty() ? QString() : QLatin1Char('?') + query);
    }
    // The address a request went to.
    QString address(const QString& target) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + target;
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    QStringList targets() const {
        QStringList out;
        for (const Seen& s : seen()) out << QString::fromStdString(s.target);
        return out;
    }

private:
    void record(const httplib::Request& req) {
        Seen s;
        s.target = req.target;
        for (const auto& [name, value] : req.headers)
            s.headers.emplace(QByteArray::fromStdString(name).toLower().toStdString(), value);
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(s));
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Stands for the user: keeps what reached them, in order ("mask:…", "dismiss",
// "toast:…", "copy:…", "progress:…", "url:…").
class UserPort final : public UiPort {
public:
    QStringList events;
    std::function<void()> stop;  // the progress dialog's stop button

    void toast(const QString& text) override { events << QStringLiteral("toast:") + text; }
    void showProgress(const QString& title, std::function<void()> onStop) override {
        events << QStringLiteral("progress:") + title;
        stop = std::move(onStop);
    }
    void dismissProgress() override { events << QStringLiteral("progress-closed"); }
    void askSaveFolder(const QString&, std::function<void(const QString&)>) override {
        events << QStringLiteral("ask-folder");
    }
    void showMask(const QString& text, std::function<void()>) override {
        events << QStringLiteral("mask:") + text;
    }
    void dismissNotice(std::function<void()> done) override {
        events << QStringLiteral("dismiss");
        if (done) done();
    }
    void copyText(const QString& text) override { events << QStringLiteral("copy:") + text; }
    void openUrl(const QString& url) override { events << QStringLiteral("url:") + url; }
    QStringList starting(const QString& prefix) const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix)) out << e;
        return out;
    }
};

struct Outcome {
    int calls = 0;
    std::optional<QString> failure;
};

QStringList filesIn(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kGone = QString::fromUtf8(download::kGoneText);

}  // namespace

class TestFreshAddress : public QObject {
    Q_OBJECT
    QTemporaryDir* home = nullptr;
    QString folder;
    UserPort* port = nullptr;
    ParseServiceDouble* parse = nullptr;
    VideoHost* host = nullptr;
    TaskObject group{FromRow{}};
    // What the parse double answers for each share address: the new video address, or
    // nothing for a failed parse (HTTP 500).
    std::mutex freshMutex;
    std::map<std::string, std::optional<std::string>> fresh;

    // A material of the shown group, stored, with its video address.
    MaterialObject addMaterial(const QString& name, qint64 created, const QString& url,
                               bool checked = false) {
        MaterialObject m = storerows::newMaterial(
            group, name, created, url, host->url(QStringLiteral("cover%1.jpg").arg(created)));
        m.isCheck = checked;
        return storerows::addMaterial(*global::db, m);
    }
    // The share address a material was extracted from, as the parse service reads it.
    static std::string shareOf(const MaterialObject& m) {
        return QUrl::fromPercentEncoding(m.homeUrl.toLatin1()).toStdString();
    }
    // A new extraction of `m` answers `url` (nothing: the parse fails).
    void extractsTo(const MaterialObject& m, const std::optional<QString>& url) {
        std::lock_guard lock(freshMutex);
        fresh[shareOf(m)] =
            url ? std::optional<std::string>(url->toStdString()) : std::optional<std::string>();
    }
    MaterialObject stored(const QString& key) {
        const auto m = materials::materialByKey(*global::db, key);
        return m ? *m : MaterialObject(FromRow{});
    }
    // Downloads `m`'s video as the download-or-open chooser does.
    void downloadVideo(const MaterialObject& m, Outcome& out) {
        auto list = std::make_shared<QList<MaterialObject>>(QList<MaterialObject>{m});
        download::download_materialObjects_videos(list, folder,
                                                  [&out](const std::optional<QString>& failure) {
                                                      ++out.calls;
                                                      out.failure = failure;
                                                  });
    }
    void waitFor(const Outcome& out) {
        QTRY_VERIFY_WITH_TIMEOUT(out.calls > 0, 20000);
        QTest::qWait(20);
        QCOMPARE(out.calls, 1);
    }
    // The address `m` had when it was stored, signed to expire at `expiresS`.
    QString signedUrl(const QString& name, qint64 expiresS) const {
        return host->url(name, QStringLiteral("x-expires=%1").arg(expiresS));
    }

private slots:
    void init() {
        global::resetForTests();
        global::environment().now = [] { return kNowMs; };
        home = new QTemporaryDir();
        folder = home->filePath(QStringLiteral("保存"));
        QVERIFY(QDir().mkpath(folder));
        global::db = global::openDataBaseIn(home->path());
        QVERIFY(global::db);
        QVERIFY(taskGroups::deleteAllGroupsAndMaterials(*global::db).isEmpty());
        global::initSharedPreferences([](Preferences*) {});
        QTRY_VERIFY(global::sharedPreferences);
        global::defaultDir = folder;
        port = new UserPort();
        UiPort::install(port);
        download::setPlatform(download::Platform::native());
        host = new VideoHost();
        parse = new ParseServiceDouble();
        testnet::useServices(*parse);
        {
            std::lock_guard lock(freshMutex);
            fresh.clear();
        }
        parse->setHandler([this](const httplib::Request& req, httplib::Response& res) {
            std::optional<std::string> answer;
            {
                std::lock_guard lock(freshMutex);
                const auto it = fresh.find(req.get_param_value("url"));
                if (it != fresh.end()) answer = it->second;
            }
            if (!answer) {
                res.status = 500;
                res.set_content("{}", "application/json");
                return;
            }
            res.set_content(
                ParseServiceDouble::okBody("新标题", "https://p.example.com/new.jpg", *answer),
                "application/json; charset=utf-8");
        });
        group = storerows::addGroup(*global::db, QStringLiteral("组"), 1, true, true);
    }
    void cleanup() {
        UiPort::install(nullptr);
        delete port;
        delete parse;
        delete host;
        ServiceSettings::current() = ServiceSettings{};
        global::resetForTests();
        delete home;
    }

    void refreshedBeforeUse_data();
    void refreshedBeforeUse();
    void deadAddressExtractedAgainOnce_data();
    void deadAddressExtractedAgainOnce();
    void batchGoesOnPastADeadAddress();
    void stopWhileExtractingAgain();
    void sendsExactlyTheRememberedHeaders();
    void cookieLostWithTheLastRunIsResolvedAgain();
};

void TestFreshAddress::refreshedBeforeUse_data() {
    QTest::addColumn<QString>("use");      // preview, copy, download, batch, engine
    QTest::addColumn<qint64>("expiresS");  // 0: the address names no expiry
    QTest::addColumn<bool>("refreshed");
    const struct {
        const char* name;
        qint64 expiresS;
        bool refreshed;
    } expiries[] = {
        {"expired a minute ago", kNowS - 60, true},
        {"expires in 5 minutes", kNowS + 5 * 60, true},
        {"valid for 3 hours", kNowS + 3 * 3600, false},
        {"no expiry", 0, false},
    };
    for (const char* use : {"preview", "copy", "download", "batch", "engine"})
        for (const auto& e : expiries)
            QTest::addRow("%s, %s", use, e.name)
                << QString::fromLatin1(use) << e.expiresS << e.refreshed;
}

// Preview, "复制视频地址", "下载视频", the batch download and the download engine on its
// own: an address that has expired or expires within ten minutes is extracted again
// first (and stored), one valid for longer or without an expiry is used as it is.
void TestFreshAddress::refreshedBeforeUse() {
    QFETCH(QString, use);
    QFETCH(qint64, expiresS);
    QFETCH(bool, refreshed);
    const QString old = expiresS ? signedUrl(QStringLiteral("old.mp4"), expiresS)
                                 : host->url(QStringLiteral("old.mp4"));
    const QString renewed = signedUrl(QStringLiteral("new.mp4"), kNowS + 6 * 3600);
    const MaterialObject m = addMaterial(QStringLiteral("片"), 7, old, true);
    extractsTo(m, renewed);
    const QString expected = refreshed ? renewed : old;

    TaskActivityState state;
    QCOMPARE(state.materials().size(), 1);
    QSignalSpy previews(&state, &TaskActivityState::videoPreviewWanted);
    Outcome out;
    connect(&state, &TaskActivityState::downloadOrOpenWanted, this,
            [&](const BasicClass& row, const MaterialObject& material,
                const TaskActivityState::Downloaded&) {
                QCOMPARE(row.kind, BasicClass::Kind::Video);
                downloadVideo(material, out);
            });

    if (use == QLatin1String("preview")) {
        state.onMaterialAction(state.materials().first(), TaskActivityState::Action::PreviewVideo);
        QTRY_COMPARE_WITH_TIMEOUT(previews.size(), 1, 20000);
        QCOMPARE(previews.first().at(0).toString(), expected);
        QVERIFY(previews.first().at(1).value<parse::Headers>().isEmpty());
    } else if (use == QLatin1String("copy")) {
        state.onMaterialAction(state.materials().first(),
                               TaskActivityState::Action::CopyVideoAddress);
        QTRY_VERIFY_WITH_TIMEOUT(!port->starting(QStringLiteral("copy:")).isEmpty(), 20000);
        QCOMPARE(port->starting(QStringLiteral("copy:")), QStringList{"copy:" + expected});
    } else if (use == QLatin1String("download")) {
        state.onMaterialAction(state.materials().first(), TaskActivityState::Action::DownloadVideo);
        waitFor(out);
        QCOMPARE(out.failure, std::nullopt);
    } else if (use == QLatin1String("batch")) {
        state.downloadAll();
        QTRY_VERIFY_WITH_TIMEOUT(!port->starting(QStringLiteral("toast:")).isEmpty(), 20000);
        QCOMPARE(port->starting(QStringLiteral("toast:")),
                 QStringList{QStringLiteral("toast:已下载 1 个,失败 0 个")});
    } else {
        downloadVideo(m, out);
        waitFor(out);
        QCOMPARE(out.failure, std::nullopt);
    }

    // One new extraction of the material's share address, or none.
    const auto asked = parse->received();
    QCOMPARE(asked.size(), size_t(refreshed ? 1 : 0));
    if (refreshed) QVERIFY(QString::fromStdString(asked.front().target).contains(m.homeUrl));
    // The row holds the address used, and the page shows it.
    QCOMPARE(stored(m.key).url, expected);
    QTRY_COMPARE(state.materials().first().url, expected);
    // A page's action waits behind the mask; a download run shows its own dialog.
    const bool page = use != QLatin1String("batch") && use != QLatin1String("engine");
    QCOMPARE(port->starting(QStringLiteral("mask:")).size(), refreshed && page ? 1 : 0);
    if (refreshed && page)
        QVERIFY(port->events.indexOf(QStringLiteral("dismiss")) >
                port->events.indexOf(QStringLiteral("mask:请求中...")));

    if (use == QLatin1String("download") || use == QLatin1String("batch") ||
        use == QLatin1String("engine")) {
        // Only the address used was fetched, and the file is its video.
        QCOMPARE(host->targets().size(), 1);
        QCOMPARE(host->address(host->targets().first()), expected);
        const QString path = stored(m.key).path;
        QVERIFY(path.startsWith(folder));
        QCOMPARE(contentOf(path),
                 QByteArray::fromStdString(VideoHost::video(refreshed ? "new.mp4" : "old.mp4")));
        QCOMPARE(filesIn(folder), QStringList{path});
    } else {
        QCOMPARE(host->targets(), QStringList());
    }
}

void TestFreshAddress::deadAddressExtractedAgainOnce_data() {
    QTest::addColumn<QString>("first");    // the stored address's query ("expired": signed, past)
    QTest::addColumn<QString>("second");   // the new address's query; "none": the parse fails
    QTest::addColumn<QString>("failure");  // the failure's start; empty: downloaded
    QTest::addColumn<int>("parses");
    QTest::addColumn<int>("fetches");
    QTest::newRow("403, then a working address") << "answer=403"
                                                 << ""
                                                 << "" << 1 << 2;
    QTest::newRow("404, then a working address") << "answer=404"
                                                 << ""
                                                 << "" << 1 << 2;
    QTest::newRow("410, then a working address") << "answer=410"
                                                 << ""
                                                 << "" << 1 << 2;
    QTest::newRow("a login page, then a video") << "answer=page"
                                                << ""
                                                << "" << 1 << 2;
    QTest::newRow("a page without its type, then a video") << "answer=pagebody"
                                                           << ""
                                                           << "" << 1 << 2;
    QTest::newRow("403 twice") << "answer=403"
                               << "answer=403" << kGone << 1 << 2;
    QTest::newRow("a page twice") << "answer=page"
                                  << "answer=pagebody" << kGone << 1 << 2;
    QTest::newRow("403, the new extraction fails") << "answer=403"
                                                   << "none" << kGone + "(重新提取失败:" << 1 << 1;
    QTest::newRow("expired, the new extraction fails") << "expired"
                                                       << "none"
                                                       << "视频地址已过期,重新提取失败:" << 1 << 0;
    // Not a sign of a dead address: no new extraction.
    QTest::newRow("500") << "answer=500"
                         << ""
                         << "网络请求错误:服务器返回错误码 500(服务器内部错误)" << 0 << 1;
}

// A reply that says the address leads nowhere any more (403, 404, 410, a web page where
// a video was expected) extracts again once and tries once more; a second such reply
// says the video may have been removed or needs a login. Nothing is left on the disk.
void TestFreshAddress::deadAddressExtractedAgainOnce() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, failure);
    QFETCH(int, parses);
    QFETCH(int, fetches);
    const QString old = first == QLatin1String("expired")
                            ? signedUrl(QStringLiteral("old.mp4"), kNowS - 3600)
                            : host->url(QStringLiteral("old.mp4"), first);
    const QString renewed = host->url(QStringLiteral("new.mp4"), second);
    const MaterialObject m = addMaterial(QStringLiteral("片"), 7, old);
    extractsTo(m, second == QLatin1String("none") ? std::nullopt : std::optional(renewed));

    Outcome out;
    downloadVideo(m, out);
    waitFor(out);
    QCOMPARE(int(parse->received().size()), parses);
    QCOMPARE(int(host->targets().size()), fetches);
    if (fetches == 2) QCOMPARE(host->address(host->targets().at(1)), renewed);
    // A new extraction that succeeded is stored, whatever the download did next.
    const bool extracted = parses == 1 && second != QLatin1String("none");
    QCOMPARE(stored(m.key).url, extracted ? renewed : old);
    if (failure.isEmpty()) {
        QCOMPARE(out.failure, std::nullopt);
        const QString path = stored(m.key).path;
        QCOMPARE(contentOf(path), QByteArray::fromStdString(VideoHost::video("new.mp4")));
        QCOMPARE(filesIn(folder), QStringList{path});
    } else {
        QVERIFY(out.failure);
        QVERIFY2(out.failure->startsWith(failure), qPrintable(*out.failure));
        if (failure == kGone) QCOMPARE(*out.failure, kGone);
        QCOMPARE(stored(m.key).path, QString());
        QCOMPARE(filesIn(folder), QStringList());  // no file, no partial
    }
    // The run's dialog is closed, and no mask was shown over it.
    QCOMPARE(port->starting(QStringLiteral("progress")),
             (QStringList{"progress:下载视频", "progress-closed"}));
    QVERIFY(port->starting(QStringLiteral("mask:")).isEmpty());
}

// The task-groups page's batch: a material whose address expired is extracted again
// before its turn, a dead one once more after its 403, and the batch goes on past the
// one that stays dead.
void TestFreshAddress::batchGoesOnPastADeadAddress() {
    const MaterialObject expired = addMaterial(
        QStringLiteral("过期"), 3, signedUrl(QStringLiteral("a.mp4"), kNowS - 60), true);
    const MaterialObject revived = addMaterial(
        QStringLiteral("复活"), 2, host->url(QStringLiteral("b.mp4"), "answer=403"), true);
    const MaterialObject dead = addMaterial(QStringLiteral("失效"), 1,
                                            host->url(QStringLiteral("c.mp4"), "answer=410"), true);
    const MaterialObject plain =
        addMaterial(QStringLiteral("正常"), 0, host->url(QStringLiteral("d.mp4")), true);
    extractsTo(expired, host->url(QStringLiteral("a2.mp4")));
    extractsTo(revived, host->url(QStringLiteral("b2.mp4")));
    extractsTo(dead, host->url(QStringLiteral("c2.mp4"), "answer=403"));

    TaskActivityState state;
    state.downloadAll();
    QTRY_VERIFY_WITH_TIMEOUT(!port->starting(QStringLiteral("toast:")).isEmpty(), 30000);
    QCOMPARE(port->starting(QStringLiteral("toast:")),
             QStringList{QStringLiteral("toast:已下载 3 个,失败 1 个")});
    QCOMPARE(parse->received().size(), size_t(3));
    const struct {
        const MaterialObject& m;
        const char* video;  // downloaded, or nullptr
    } rows[] = {{expired, "a2.mp4"}, {revived, "b2.mp4"}, {dead, nullptr}, {plain, "d.mp4"}};
    QStringList files;
    for (const auto& row : rows) {
        const MaterialObject now = stored(row.m.key);
        if (!row.video) {
            QCOMPARE(now.path, QString());
            continue;
        }
        QCOMPARE(contentOf(now.path), QByteArray::fromStdString(VideoHost::video(row.video)));
        files << now.path;
    }
    files.sort();
    QStringList inFolder = filesIn(folder);
    inFolder.sort();
    QCOMPARE(inFolder, files);
    QTRY_COMPARE(state.materials().first().url, host->url(QStringLiteral("a2.mp4")));
    QVERIFY(port->starting(QStringLiteral("mask:")).isEmpty());
}

// The dialog's stop while a download run waits for a new extraction ends the run at
// once: nothing is stored and nothing is fetched.
void TestFreshAddress::stopWhileExtractingAgain() {
    const MaterialObject m =
        addMaterial(QStringLiteral("片"), 7, signedUrl(QStringLiteral("old.mp4"), kNowS - 60));
    extractsTo(m, host->url(QStringLiteral("new.mp4")));
    parse->hold();
    Outcome out;
    downloadVideo(m, out);
    QTRY_COMPARE_WITH_TIMEOUT(parse->received().size(), size_t(1), 20000);
    QVERIFY(port->stop);
    port->stop();
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>(QStringLiteral("已终止!")));
    parse->release();
    QTest::qWait(200);  // a late answer changes nothing
    QCOMPARE(out.calls, 1);
    QCOMPARE(stored(m.key).url, m.url);
    QCOMPARE(stored(m.key).path, QString());
    QCOMPARE(host->targets(), QStringList());
    QCOMPARE(filesIn(folder), QStringList());
}

// Downloads send the headers the resolver named for the address, exactly, and nothing
// of the kind for an address it named none for; the preview gets the same headers.
void TestFreshAddress::sendsExactlyTheRememberedHeaders() {
    const MaterialObject named = addMaterial(QStringLiteral("带头"), 2, host->url("a.mp4"), true);
    const MaterialObject bare = addMaterial(QStringLiteral("不带"), 1, host->url("b.mp4"), true);
    const parse::Headers headers = {
        {"User-Agent", "Vidrake-Test/1.0 (resolver)"},
        {"Referer", "https://www.example.com/video/1"},
        {"Cookie", "sid=abc; lang=zh"},
        {"Accept-Encoding", "gzip"},  // the engine's own choice stays: identity
    };
    addressHeaders::remember(*global::db, named.url, headers);
    const parse::Headers coverHeaders = {{"Referer", "https://www.example.com/cover"}};
    addressHeaders::remember(*global::db, named.imageUrl, coverHeaders);

    TaskActivityState state;
    state.downloadAll();
    QTRY_VERIFY_WITH_TIMEOUT(!port->starting(QStringLiteral("toast:")).isEmpty(), 20000);
    QCOMPARE(port->starting(QStringLiteral("toast:")),
             QStringList{QStringLiteral("toast:已下载 2 个,失败 0 个")});
    auto cover = std::make_shared<MaterialObject>(stored(named.key));
    Outcome out;
    download::download_materialObject_image(cover, folder,
                                            [&out](const std::optional<QString>& failure) {
                                                ++out.calls;
                                                out.failure = failure;
                                            });
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);

    const std::vector<VideoHost::Seen> seen = host->seen();
    QCOMPARE(seen.size(), size_t(3));
    std::map<std::string, VideoHost::Seen> byTarget;
    for (const VideoHost::Seen& s : seen) byTarget[s.target] = s;
    const VideoHost::Seen& a = byTarget.at("/v/a.mp4");
    QCOMPARE(a.header("user-agent"), std::optional<std::string>("Vidrake-Test/1.0 (resolver)"));
    QCOMPARE(a.header("referer"), std::optional<std::string>("https://www.example.com/video/1"));
    QCOMPARE(a.header("cookie"), std::optional<std::string>("sid=abc; lang=zh"));
    QCOMPARE(a.header("accept-encoding"), std::optional<std::string>("identity"));
    QCOMPARE(a.headers.count("cookie"), size_t(1));
    const VideoHost::Seen& b = byTarget.at("/v/b.mp4");
    QCOMPARE(b.header("referer"), std::nullopt);
    QCOMPARE(b.header("cookie"), std::nullopt);
    QVERIFY(b.header("user-agent") != a.header("user-agent"));
    const VideoHost::Seen& c = byTarget.at("/v/cover2.jpg");
    QCOMPARE(c.header("referer"), std::optional<std::string>("https://www.example.com/cover"));
    QCOMPARE(c.header("cookie"), std::nullopt);
    QVERIFY(c.header("user-agent") != a.header("user-agent"));

    // The preview gets the remembered headers for its address, and none for the other.
    QSignalSpy previews(&state, &TaskActivityState::videoPreviewWanted);
    for (const MaterialObject& m : state.materials())
        state.onMaterialAction(m, TaskActivityState::Action::PreviewVideo);
    QCOMPARE(previews.size(), 2);
    for (const QList<QVariant>& p : previews) {
        const auto sent = p.at(1).value<parse::Headers>();
        QCOMPARE(sent, p.at(0).toString() == named.url ? headers : parse::Headers{});
    }
    QVERIFY(parse->received().empty());
}

// A cookie the resolver named lives only in memory: after a restart the address is
// extracted again before it is used, although it has not expired.
void TestFreshAddress::cookieLostWithTheLastRunIsResolvedAgain() {
    const MaterialObject m =
        addMaterial(QStringLiteral("片"), 7, host->url(QStringLiteral("a.mp4")));
    extractsTo(m, host->url(QStringLiteral("a2.mp4")));
    addressHeaders::remember(*global::db, m.url,
                             {{"Cookie", "sid=secret"}, {"Referer", "https://www.example.com/"}});
    {
        TaskActivityState state;
        state.onMaterialAction(state.materials().first(),
                               TaskActivityState::Action::CopyVideoAddress);
        QCOMPARE(port->events, QStringList{"copy:" + m.url});  // this run still has it
    }

    // The next run: the same database file, opened anew from another folder.
    QTemporaryDir next;
    QVERIFY(QFile::copy(home->filePath(QStringLiteral("sqlite.db")),
                        next.filePath(QStringLiteral("sqlite.db"))));
    global::resetForTests();
    global::environment().now = [] { return kNowMs; };
    global::db = global::openDataBaseIn(next.path());
    QVERIFY(global::db);
    port->events.clear();
    TaskActivityState state;
    QCOMPARE(state.materials().size(), 1);
    state.onMaterialAction(state.materials().first(), TaskActivityState::Action::CopyVideoAddress);
    QTRY_VERIFY_WITH_TIMEOUT(!port->starting(QStringLiteral("copy:")).isEmpty(), 20000);
    QCOMPARE(port->events, (QStringList{"mask:请求中...", "dismiss",
                                        "copy:" + host->url(QStringLiteral("a2.mp4"))}));
    QCOMPARE(parse->received().size(), size_t(1));
    QCOMPARE(stored(m.key).url, host->url(QStringLiteral("a2.mp4")));
}

VIDRAKE_TEST_GUILESS_MAIN(TestFreshAddress)
#include "tst_fresh_address.moc"
