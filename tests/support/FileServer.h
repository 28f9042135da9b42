#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// A file server on 127.0.0.1 for download tests. Every byte at offset i is the
// value i % 251, so a test can check a downloaded file without keeping it.
//   /file/N       N bytes with Content-Length
//   /nolength/N   N bytes, chunked, without a length
//   /close/N      announces N bytes, sends half and hangs up
//   /stall/N      announces N bytes, sends a quarter and then nothing until the
//                 server stops (at most a minute)
//   /status/C     replies with HTTP status C (no Location for a redirect status)
//   /redirect/C?to=ADDRESS  replies with HTTP status C and "Location: ADDRESS"
//   /gzip/N       N bytes, gzip-compressed, with "Content-Encoding: gzip" whatever the
//                 client accepts
//   /huge/N       announces N bytes, sends the first 64 KiB and then nothing until
//                 the server stops (at most a minute): a length no disk holds, without
//                 sending it
// Bytes a test sets with setBlob (an image, say) are served by name:
//   /blob/NAME         with Content-Length
//   /blobchunked/NAME  chunked, without a length
//   /held/NAME         with Content-Length; sends the first half, then the rest once
//                      release() is called (or nothing more until the server stops)
//   /heldchunked/NAME  the same, chunked, without a length
//   (an unknown NAME is a 404)
class FileServer {
public:
    FileServer();
    ~FileServer();

    QString url(const QString& path) const;
    // A pause after every piece of 64 KiB, to keep a download running for a while.
    void setPieceDelayMs(int ms) { m_delayMs = ms; }
    int requests() const { return m_requests; }
    // The connections clients opened to it so far (each with a port of its own), however
    // many requests each carried. A connection serves up to 1000 requests.
    int connections() const;
    void setBlob(const std::string& name, const QByteArray& bytes);
    // Lets the held replies send the rest of their bytes.
    void release() { m_released = true; }

    static char byteAt(qint64 offset) { return static_cast<char>(offset % 251); }
    // Whether the file holds exactly `size` bytes of the pattern.
    static bool holdsPattern(const QString& path, qint64 size);
    // The bytes of a gzip file holding `data` (stored, uncompressed blocks).
    static QByteArray gzip(const QByteArray& data);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_delayMs{0};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_released{false};
    std::mutex m_blobsMutex;
    std::map<std::string, std::string> m_blobs;
    mutable std::mutex m_portsMutex;
    std::set<int> m_clientPorts;
};
