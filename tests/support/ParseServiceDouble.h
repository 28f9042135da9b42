#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// The parse service on 127.0.0.1: answers GET /dsp as the real service does and
// records the exact request line it received. What it answers is set per test.
class ParseServiceDouble {
public:
    // The key and token the application sends once install() pointed it here.
    static const QString kKey;    // 22 characters
    static const QString kToken;  // 19 characters

    struct Received {
        std::string method;
        std::string path;
        std::string target;  // path and query exactly as sent
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ParseServiceDouble();
    ~ParseServiceDouble();

    QString baseUrl() const;
    int port() const { return m_port; }
    // Points ServiceSettings::current() at this double: base address, key and token.
    void install() const;

    // The next requests get this HTTP status and body (JSON by default).
    void reply(int httpStatus, std::string body,
               std::string contentType = "application/json; charset=utf-8");
    // A reply for a successful parse.
    static std::string okBody(const std::string& title, const std::string& img,
                              const std::string& url);
    // Full control over the response.
    void setHandler(Handler handler);
    // A service that never answers: from now on each request is received and then
    // held, without a byte of reply, until release() (or the double's end, or a
    // minute at most). Released requests are answered by the handler set by then.
    void hold();
    void release();

    std::vector<Received> received() const;
    void clearReceived();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::condition_variable m_released;
    bool m_holding = false;
    std::vector<Received> m_received;
};
