#include "support/FileServer.h"

#include <httplib.h>

#include <QFile>

#include <chrono>
#include <string_view>

namespace {
constexpr size_t kPiece = 64 * 1024;

// The pattern from any offset up to one piece long, without building it anew.
const std::string& patternBuffer() {
    static const std::string buffer = [] {
        std::string b(kPiece + 251, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = FileServer::byteAt(qint64(i));
        return b;
    }();
    return buffer;
}

std::string_view pattern(size_t offset, size_t length) {
    return std::string_view(patternBuffer()).substr(offset % 251, std::min(length, kPiece));
}
}  // namespace

FileServer::FileServer() : m_server(std::make_unique<httplib::Server>()) {
    auto pause = [this] {
        if (const int ms = m_delayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    m_server->Get(R"(/file/(\d+))", [this, pause](const httplib::Request& req,
                                                  httplib::Response& res) {
        ++m_requests;
        const size_t size = std::stoull(req.matches[1]);
        res.set_content_provider(size, "application/octet-stream",
                                 [pause](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const std::string_view piece = pattern(offset, length);
                                     sink.write(piece.data(), piece.size());
                                     pause();
                                     return true;
                                 });
    });
    m_server->Get(
        R"(/nolength/(\d+))", [this, pause](const httplib::Request& req, httplib::Response& res) {
            ++m_requests;
            const size_t size = std::stoull(req.matches[1]);
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(
                "application/octet-stream", [size, sent, pause](size_t, httplib::DataSink& sink) {
                    if (*sent >= size) {
                        sink.done();
                        return true;
                    }
                    const std::string_view piece = pattern(*sent, size - *sent);
                    sink.write(piece.data(), piece.size());
                    *sent += piece.size();
                    pause();
                    return true;
                });
        });
    m_server->Get(R"(/close/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        const size_t size = std::stoull(req.matches[1]);
        res.set_content_provider(size, "application/octet-stream",
                                 [size](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= size / 2) return false;  // hang up
                                     const std::string_view piece =
                                         pattern(offset, size / 2 - offset);
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    m_server->Get(R"(/stall/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        const size_t size = std::stoull(req.matches[1]);
        res.set_content_provider(size, "application/octet-stream",
                                 [this, size](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < size / 4) {
                                         const std::string_view piece =
                                             pattern(offset, size / 4 - offset);
                                         sink.write(piece.data(), piece.size());
                                         return true;
                                     }
                                     for (int i = 0; i < 6000 && !m_stopping.load(); ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return false;
                                 });
    });
    m_server->Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        res.status = std::stoi(req.matches[1]);
        res.set_content("no file here", "text/plain");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer() {
    m_delayMs = 0;
    m_stopping = true;
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

QString FileServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

bool FileServer::holdsPattern(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size) return false;
    qint64 offset = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        for (char c : chunk)
            if (c != byteAt(offset++)) return false;
    }
    return offset == size;
}
