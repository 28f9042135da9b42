#include "support/VideoPageServer.h"

#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>

#include "core/net/http.h"

VideoPageServer::VideoPageServer() : m_server(std::make_unique<httplib::Server>()) {
    auto record = [this](const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(
            {req.path, req.get_header_value("User-Agent"), req.get_header_value("Referer")});
    };
    auto serve = [this, record](const httplib::Request& req, httplib::Response& res) {
        // Must come before the lock below: record() takes the same mutex, which is not recursive,
        // so calling it with the lock held would deadlock.
        record(req);
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_content.find(req.path);
        if (it == m_content.end()) {
            res.status = 404;
            res.set_content("<html><body>not found</body></html>", "text/html");
            return;
        }
        res.set_content(it->second.first, it->second.second.c_str());
    };
    m_server->Get(R"(/page/.+)", serve);
    m_server->Get(R"(/media/.+)", serve);
    m_server->Get(R"(/status/(\d+))",
                  [record](const httplib::Request& req, httplib::Response& res) {
                      record(req);
                      // The first group of the pattern holds the digits: /status/503 is answered
                      // with 503.
                      res.status = std::stoi(req.matches[1]);
                      res.set_content("<html><body>status</body></html>", "text/html");
                  });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Gives the server thread up to 5000 sleeps of at least 1 ms to start running.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VideoPageServer::~VideoPageServer() {
    net::closeIdleConnections();  // the server waits for the kept ones to close
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

QString VideoPageServer::url(const QString& path) const {
    // The path goes in last, so a percent sign in it, as in "/page/a%20b", is not taken for a
    // place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void VideoPageServer::setPage(const std::string& name, const QString& html) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name "a" is served at /page/a; setting it again replaces the page for later requests.
    m_content["/page/" + name] = {html.toStdString(), "text/html; charset=utf-8"};
}

void VideoPageServer::setMedia(const std::string& name, const QByteArray& bytes,
                               const std::string& type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_content["/media/" + name] = {bytes.toStdString(), type};
}

QString VideoPageServer::videoPage(const QString& title, const QString& coverPath,
                                   const QString& videoPath) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>站点</title>"
               "<meta property=\"og:title\" content=\"%1\">"
               "<meta property=\"og:image\" content=\"%2\">"
               "<meta property=\"og:video\" content=\"%3\">"
               "<meta property=\"og:video:type\" content=\"video/mp4\">"
               "</head><body><p>%1</p></body></html>")
        .arg(title.toHtmlEscaped(), url(coverPath), url(videoPath));
}

std::vector<VideoPageServer::Received> VideoPageServer::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

namespace {

// What ffmpeg makes from `arguments` (the output file last, named `name`), or nothing.
QByteArray madeWithFfmpeg(const QStringList& arguments, const QString& name) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The folder and the file in it are deleted on return, so the bytes are read into memory
    // first.
    QTemporaryDir dir;
    if (ffmpeg.isEmpty() || !dir.isValid()) return QByteArray();
    const QString file = dir.filePath(name);
    QProcess p;
    p.start(ffmpeg,
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                arguments + QStringList{file});
    // Waits at most 60 seconds; a program that does not start, runs longer or ends with an error
    // code gives an empty result.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QByteArray();
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QByteArray VideoPageServer::smallMp4() {
    // Made on the first call and kept for the whole process, so later calls cost no encoding. An
    // empty result is kept too: ffmpeg is not tried again. The clip lasts one second, 25 frames
    // with a sine tone, and faststart puts the index ahead of the media data.
    static const QByteArray clip = madeWithFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=320x240:rate=25:duration=1"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
         QStringLiteral("-movflags"), QStringLiteral("+faststart")},
        QStringLiteral("clip.mp4"));
    return clip;
}

QByteArray VideoPageServer::smallJpeg() {
    // A single 64x48 frame of one colour, kept after the first call in the same way, empty result
    // included.
    static const QByteArray image =
        madeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=0x2878c8:size=64x48"), QStringLiteral("-frames:v"),
                        QStringLiteral("1")},
                       QStringLiteral("cover.jpg"));
    return image;
}
