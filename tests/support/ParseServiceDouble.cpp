/*
 * Runs an HTTP server on its own thread and answers each GET through one replaceable handler. A
 * request is first recorded, then waits while the double is holding, and only then picks up the
 * handler to run. The mutex guards the handler, the holding flag and the list of requests, which
 * test and server threads share.
 */
#include "support/ParseServiceDouble.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

#include "core/app/ServiceSettings.h"
#include "core/net/http.h"

const QString ParseServiceDouble::kKey = QStringLiteral("AB12CD34EF56GH78IJ90KL");
const QString ParseServiceDouble::kToken = QStringLiteral("1234567890ABCDEFGHI");

ParseServiceDouble::ParseServiceDouble() : m_server(std::make_unique<httplib::Server>()) {
    // Sets a handler before the server starts, since calling an empty std::function would throw.
    reply(200, okBody("t", "i", "u"));
    m_server->Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
        Handler handler;
        {
            std::unique_lock lock(m_mutex);
            m_received.push_back({req.method, req.path, req.target});
            // The wait gives up the mutex, so the test can still call received(), setHandler() and
            // release() while a request is held.
            m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_holding; });
            handler = m_handler;
        }
        // Works on a copy outside the lock, so a slow handler blocks nobody and may itself be
        // replaced meanwhile.
        handler(req, res);
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Gives the server thread up to 2000 sleeps of at least 1 ms to start running.
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ParseServiceDouble::~ParseServiceDouble() {
    // Comes first because a held request would otherwise keep its server thread, and so the join
    // below, waiting for up to a minute.
    release();
    net::closeIdleConnections();  // the server waits for the kept ones to close
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

QString ParseServiceDouble::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ParseServiceDouble::install() const {
    ServiceSettings& s = ServiceSettings::current();
    s.parseBaseUrl = baseUrl();
    s.parseKey = kKey;
    s.parseToken = kToken;
}

void ParseServiceDouble::reply(int httpStatus, std::string body, std::string contentType) {
    // Captures by value, as the handler outlives this call's arguments.
    setHandler([=](const httplib::Request&, httplib::Response& res) {
        res.status = httpStatus;
        res.set_content(body, contentType.c_str());
    });
}

std::string ParseServiceDouble::okBody(const std::string& title, const std::string& img,
                                       const std::string& url) {
    QJsonObject data{{"title", QString::fromStdString(title)},
                     {"img", QString::fromStdString(img)},
                     {"url", QString::fromStdString(url)}};
    QJsonObject root{{"status", 101}, {"msg", "解析成功"}, {"data", data}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

void ParseServiceDouble::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ParseServiceDouble::hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void ParseServiceDouble::release() {
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

std::vector<ParseServiceDouble::Received> ParseServiceDouble::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

void ParseServiceDouble::clearReceived() {
    std::lock_guard lock(m_mutex);
    m_received.clear();
}
