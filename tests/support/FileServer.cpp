/*
 * Serves test downloads over loopback from a background thread, with bodies computed from a
 * repeating pattern or copied from named blobs. The constructor registers the routes, binds a
 * port, starts the thread and waits for it to run. The library calls a content provider again and
 * again with the next offset until the body is complete, or until it returns false, which breaks
 * the connection off. Handlers run on the server's threads, so what they share with the test is
 * atomic or guarded by a mutex.
 */
#include "support/FileServer.h"

#include <httplib.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "core/net/http.h"

namespace {
constexpr size_t kPiece = 64 * 1024;

// The pattern from any offset up to one piece long, without building it anew.
const std::string& patternBuffer() {
    // Built once, on first use; the language makes this initialisation safe when several handler
    // threads arrive together.
    static const std::string buffer = [] {
        // The 251 extra bytes let a full piece start at any remainder: the latest start, 250, plus
        // 65536 ends at 65786, within the 65787 bytes held.
        std::string b(kPiece + 251, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = FileServer::byteAt(qint64(i));
        return b;
    }();
    return buffer;
}

std::string_view pattern(size_t offset, size_t length) {
    // Offset 65536 gives 65536 % 251 = 25, and the buffer holds the value 25 there, just as
    // byteAt(65536) does. The view points into the static buffer, so it stays valid after the
    // call.
    return std::string_view(patternBuffer()).substr(offset % 251, std::min(length, kPiece));
}
}  // namespace

FileServer::FileServer() : m_server(std::make_unique<httplib::Server>()) {
    // The delay is read anew after each piece, so a change also affects downloads already under
    // way.
    auto pause = [this] {
        if (const int ms = m_delayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    m_server->Get(R"(/file/(\d+))", [this, pause](const httplib::Request& req,
                                                  httplib::Response& res) {
        ++m_requests;
        const size_t size = std::stoull(req.matches[1]);
        if (size == 0) {  // a provider of length 0 would be read as one without a length
            res.set_content(std::string(), "application/octet-stream");
            return;
        }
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
            // The provider is kept as a copyable function and outlives this handler, so the count
            // lives in shared memory.
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(
                "application/octet-stream", [size, sent, pause](size_t, httplib::DataSink& sink) {
                    // With no length announced, done() is what tells the client that the body is
                    // complete.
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
                                     // For N = 10 the first call sends 5 bytes; the second comes
                                     // with offset 5 and returns false, so the client is left 5
                                     // bytes short of the announced length.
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
                                     // 6000 waits of 10 ms make a minute. Checking the flag at
                                     // each turn keeps the destructor from having to wait that
                                     // long.
                                     for (int i = 0; i < 6000 && !m_stopping.load(); ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return false;
                                 });
    });
    m_server->Get(R"(/gzip/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        const qint64 size = std::stoll(req.matches[1]);
        QByteArray plain(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) plain[i] = byteAt(i);
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip(plain).toStdString(), "video/mp4");
    });
    m_server->Get(R"(/huge/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        const size_t size = std::stoull(req.matches[1]);
        // An N of 64 KiB or less is sent whole and never reaches the wait below.
        const size_t first = std::min(size, kPiece);
        res.set_content_provider(
            size, "application/octet-stream",
            [this, first](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset < first) {
                    const std::string_view piece = pattern(offset, first - offset);
                    return sink.write(piece.data(), piece.size());
                }
                // Unlike /stall, this wait also ends when the client hangs up, so one that refuses
                // the length does not hold a server thread.
                for (int i = 0; i < 6000 && !m_stopping.load() && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
    m_server->Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        res.status = std::stoi(req.matches[1]);
        if (res.status != 204 && res.status != 304)  // these never have a body
            res.set_content("no file here", "text/plain");
    });
    m_server->Get(R"(/redirect/(\d+))",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      ++m_requests;
                      res.status = std::stoi(req.matches[1]);
                      res.set_header("Location", req.get_param_value("to"));
                      res.set_content("moved", "text/plain");
                  });
    // The named blobs: whole or held at half, with or without a length.
    auto serveBlob = [this](const httplib::Request& req, httplib::Response& res, bool sized,
                            bool held) {
        ++m_requests;
        std::string body;
        {
            // The lock covers just the lookup and the copy. A slow or held reply therefore does
            // not block setBlob(), and a blob replaced meanwhile does not change a reply under
            // way.
            std::lock_guard<std::mutex> lock(m_blobsMutex);
            const auto it = m_blobs.find(req.matches[1]);
            if (it == m_blobs.end()) {
                res.status = 404;
                res.set_content("no such blob", "text/plain");
                return;
            }
            body = it->second;
        }
        auto data = std::make_shared<const std::string>(std::move(body));
        // A held blob of 100 bytes stops at 50. Otherwise the mark is the full size, which the
        // offset check in the provider reaches first, so there is no wait.
        const size_t holdAt = held ? data->size() / 2 : data->size();
        // Writes the next piece from `offset` and returns its length (0: hang up).
        auto provide = [this, data, holdAt](size_t offset, httplib::DataSink& sink) -> size_t {
            if (offset >= data->size()) return 0;
            // Once release() has been called the flag stays set, and later held replies do not
            // pause. Without it the wait ends after a minute and the rest is sent.
            if (offset >= holdAt)
                for (int i = 0; i < 6000 && !m_released.load(); ++i) {
                    if (m_stopping.load()) return 0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            // The piece is cut at the mark so that exactly the first half goes out before the
            // wait: a held blob of 100000 bytes sends 50000, not 65536.
            const size_t end = offset < holdAt ? holdAt : data->size();
            const size_t length = std::min(end - offset, kPiece);
            // A failed write means the client has gone; 0 then makes the provider return false.
            return sink.write(data->data() + offset, length) ? length : 0;
        };
        if (sized) {
            res.set_content_provider(data->size(), "application/octet-stream",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink) > 0;
                                     });
            return;
        }
        auto sent = std::make_shared<size_t>(0);
        res.set_chunked_content_provider("application/octet-stream",
                                         [provide, sent, data](size_t, httplib::DataSink& sink) {
                                             // The end has to be checked before calling provide(),
                                             // whose 0 at the end would be taken as a hang-up.
                                             if (*sent >= data->size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const size_t written = provide(*sent, sink);
                                             *sent += written;
                                             return written > 0;
                                         });
    };
    m_server->Get(R"(/blob/([^/]+))",
                  [serveBlob](const httplib::Request& req, httplib::Response& res) {
                      serveBlob(req, res, true, false);
                  });
    m_server->Get(R"(/blobchunked/([^/]+))",
                  [serveBlob](const httplib::Request& req, httplib::Response& res) {
                      serveBlob(req, res, false, false);
                  });
    m_server->Get(R"(/held/([^/]+))",
                  [serveBlob](const httplib::Request& req, httplib::Response& res) {
                      serveBlob(req, res, true, true);
                  });
    m_server->Get(R"(/heldchunked/([^/]+))",
                  [serveBlob](const httplib::Request& req, httplib::Response& res) {
                      serveBlob(req, res, false, true);
                  });
    // A low limit would make the server close reused connections, and connections() would then
    // count the reconnects.
    m_server->set_keep_alive_max_count(1000);
    // Runs before a route is chosen, and Unhandled lets the request go on to its route. Requests
    // on one connection share a client port, so the set keeps them as one entry.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        const std::lock_guard<std::mutex> lock(m_portsMutex);
        m_clientPorts.insert(req.remote_port);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding comes before the thread starts, so the port is known to url() and connections can
    // already queue.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits up to about two seconds for the listener, so that the constructor normally returns
    // with the server running.
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer() {
    // The delay and the flag are set first so that waiting providers finish soon; the listening
    // thread ends only after its workers do. The join has to precede the destruction of the
    // members, which the handlers use.
    m_delayMs = 0;
    m_stopping = true;
    net::closeIdleConnections();  // the server waits for the kept ones to close
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

void FileServer::setBlob(const std::string& name, const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_blobsMutex);
    m_blobs[name] = bytes.toStdString();
}

int FileServer::connections() const {
    const std::lock_guard<std::mutex> lock(m_portsMutex);
    return int(m_clientPorts.size());
}

QString FileServer::url(const QString& path) const {
    // The path goes in last, so a percent sequence in it, such as %20, is not taken for a
    // placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray FileServer::gzip(const QByteArray& data) {
    // RFC 1952 member: header, deflate stored blocks (RFC 1951), CRC-32 and length.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    qsizetype pos = 0;
    // The body runs at least once, so empty data still gets the one final block the format needs.
    do {
        // A stored block has a 16-bit length, so 70000 bytes become a block of 65535 and a last
        // one of 4465.
        const quint16 n = quint16(std::min<qsizetype>(0xffff, data.size() - pos));
        const bool last = pos + n == data.size();
        out.append(char(last ? 1 : 0));
        // The length and its complement go out low byte first: n = 5 gives 05 00 fa ff.
        for (const quint16 v : {n, quint16(~n)}) {
            out.append(char(v & 0xff));
            out.append(char(v >> 8));
        }
        out.append(data.constData() + pos, n);
        pos += n;
    } while (pos < data.size());
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // Both trailer values are written low byte first; the length is kept modulo 2^32.
    for (const quint32 v : {crc, quint32(data.size())})
        for (int k = 0; k < 4; ++k) out.append(char((v >> (8 * k)) & 0xff));
    return out;
}

bool FileServer::holdsPattern(const QString& path, qint64 size) {
    QFile f(path);
    // Comparing sizes first rejects a cut-off download without reading it.
    if (!f.open(QIODevice::ReadOnly) || f.size() != size) return false;
    qint64 offset = 0;
    while (!f.atEnd()) {
        // Reading 1 MiB at a time keeps large files out of memory; the offset runs on across the
        // chunks, so the pattern is not restarted.
        const QByteArray chunk = f.read(1 << 20);
        for (char c : chunk)
            if (c != byteAt(offset++)) return false;
    }
    return offset == size;
}
