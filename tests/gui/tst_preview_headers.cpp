// The video preview sends the headers the resolver named for an address: libVLC
// fetches from an HTTP server on 127.0.0.1 that records what each request carried.
#include <QtTest>

#include <QDialog>
#include <QPointer>

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http.h"
#include "gui/kit/ModalLayer.h"
#include "gui/media/player.h"
#include "gui/media/preview.h"
#include "support/GuiTest.h"

namespace {

// Answers GET /clip/NAME with bytes that are no video (the player fails on them after
// its request) and keeps the headers of every request, by NAME (names in lower case).
class RecordingServer {
public:
    using Headers = std::multimap<std::string, std::string>;

    RecordingServer() {
        m_server.Get(
            R"(/clip/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
                Headers headers;
                // Header names are case-insensitive in HTTP, so they are stored in lower case:
                // "Referer" becomes "referer", the form valueOf has to be asked for. The values
                // are kept as sent.
                for (const auto& [name, value] : req.headers)
                    headers.emplace(QByteArray::fromStdString(name).toLower().toStdString(), value);
                {
                    // Requests are handled on the server's threads while the test reads m_seen
                    // from its own, so both sides take the lock. The headers are built before it,
                    // which keeps the locked part short.
                    std::lock_guard lock(m_mutex);
                    m_seen[req.matches[1]].push_back(std::move(headers));
                }
                res.set_content(std::string(4096, 'x'), "video/mp4");
            });
        // Bound before the thread starts, so the port the system picked is known by the time url()
        // can be called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Gives the server about two seconds to start listening, then goes on either way.
        for (int i = 0; i < 2000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RecordingServer() {
        net::closeIdleConnections();  // the server waits for the kept ones to close
        m_server.stop();
        // The join must follow stop(), which makes the listening call return; destroying a thread
        // that is still joinable would end the program.
        if (m_thread.joinable()) m_thread.join();
    }
    QString url(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/clip/").arg(m_port) + name;
    }
    // The headers of the first request for NAME, once one arrived.
    std::optional<Headers> first(const std::string& name) const {
        // The headers are returned as a copy, so the caller can read them without the lock while
        // further requests come in.
        std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(name);
        if (it == m_seen.end() || it->second.empty()) return std::nullopt;
        return it->second.front();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Headers>> m_seen;
};

// An absent header gives nullopt, which differs from one sent with an empty value. The name must
// be in lower case.
std::optional<std::string> valueOf(const RecordingServer::Headers& headers,
                                   const std::string& name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

class TestPreviewHeaders : public QObject {
    Q_OBJECT
    QWidget* root = nullptr;
    // Shared by all rows and never emptied, so each row needs a clip name of its own; a reused one
    // would return the headers of an earlier request.
    RecordingServer* server = nullptr;

private slots:
    void initTestCase() {
        // The dummy audio output lets libVLC run on machines without a sound device.
        QVERIFY(player::init({QStringLiteral("--aout=adummy")}));
        root = guitest::showBareRoot(QSize(800, 600));
        QVERIFY(root);
        server = new RecordingServer();
    }
    void cleanup() {
        for (QWidget* panel : ModalLayer::instance()->panels())
            if (auto* dialog = qobject_cast<QDialog*>(panel)) dialog->reject();
        QTRY_VERIFY(ModalLayer::instance()->panels().isEmpty());
        // Waits for the players as well as the dialogs, so that none is left when the next row
        // starts or when cleanupTestCase releases libVLC.
        QTRY_COMPARE(VideoPlayerView::livePlayers(), 0);
    }
    void cleanupTestCase() {
        delete root;
        delete server;
        player::release();
    }

    void sendsTheNamedHeaders_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<parse::Headers>("headers");
        QTest::addColumn<QString>("userAgent");  // empty: libVLC's own
        QTest::addColumn<QString>("referer");    // empty: none sent
        // Cookie and Accept are handed over too, but only the user agent and the referrer are
        // compared.
        QTest::newRow("user agent and referrer")
            << "named.mp4"
            << parse::Headers{{"User-Agent", "Vidrake-Test/1.0 (resolver)"},
                              {"Referer", "https://www.example.com/video/1"},
                              {"Cookie", "sid=abc"},
                              {"Accept", "*/*"}}
            << "Vidrake-Test/1.0 (resolver)"
            << "https://www.example.com/video/1";
        QTest::newRow("names in another case")
            << "lower.mp4"
            << parse::Headers{{"user-agent", "Lower/2.0"}, {"REFERER", "https://a.example/"}}
            << "Lower/2.0"
            << "https://a.example/";
        QTest::newRow("none named") << "bare.mp4" << parse::Headers{} << ""
                                    << "";
        // An option ends at a line break: such a value could add options of its own.
        QTest::newRow("a value with a line break is not sent")
            << "broken.mp4"
            << parse::Headers{{"User-Agent", "Evil/1.0\n:sout=#file{dst=/tmp/x}"},
                              {"Referer", "https://b.example/\r\nX-Injected: 1"}}
            << ""
            << "";
    }
    void sendsTheNamedHeaders() {
        QFETCH(QString, name);
        QFETCH(parse::Headers, headers);
        QFETCH(QString, userAgent);
        QFETCH(QString, referer);
        QPointer<QDialog> dialog = preview::show_video(server->url(name), headers);
        QVERIFY(dialog);
        // libVLC opens the address on its own threads, so the request is polled for, with 15
        // seconds in place of the default five.
        QTRY_VERIFY_WITH_TIMEOUT(server->first(name.toStdString()).has_value(), 15000);
        // Asking again can't come back empty, since entries are only ever added.
        const RecordingServer::Headers seen = *server->first(name.toStdString());
        const std::optional<std::string> agent = valueOf(seen, "user-agent");
        if (userAgent.isEmpty()) {
            // libVLC's own, never one of the table's.
            QVERIFY(agent.has_value());
            QVERIFY2(QString::fromStdString(*agent).contains(QStringLiteral("LibVLC")),
                     agent->c_str());
        } else {
            QCOMPARE(agent, std::optional<std::string>(userAgent.toStdString()));
        }
        // With no referrer expected the header has to be missing altogether; an empty one would
        // not equal nullopt.
        QCOMPARE(valueOf(seen, "referer"), referer.isEmpty()
                                               ? std::nullopt
                                               : std::optional<std::string>(referer.toStdString()));
        // In the line break row, a referrer passed on unchanged could reach the server as two
        // headers, the second being X-Injected.
        QCOMPARE(seen.count("x-injected"), size_t(0));
    }
};

VIDRAKE_TEST_GUI_MAIN(TestPreviewHeaders)
#include "tst_preview_headers.moc"
