#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// Web pages with a video on 127.0.0.1, as a share link leads to them: what yt-dlp's
// generic extractor reads offline (og:title, og:image, og:video, <video src>).
//   /page/NAME     the page set with setPage (text/html)
//   /media/NAME    the bytes set with setMedia, with their content type
//   /status/C      replies with HTTP status C and a small page
// Every request's path and its User-Agent and Referer are recorded.
class VideoPageServer {
public:
    VideoPageServer();
    ~VideoPageServer();

    QString url(const QString& path) const;
    void setPage(const std::string& name, const QString& html);
    void setMedia(const std::string& name, const QByteArray& bytes, const std::string& type);

    // A page that names a video, its cover and its title the way sharing sites do.
    QString videoPage(const QString& title, const QString& coverPath, const QString& videoPath);

    struct Received {
        std::string path;
        std::string userAgent;
        std::string referer;
    };
    std::vector<Received> received() const;

    // A real H.264/AAC clip of one second (320x240), made with ffmpeg once per process;
    // empty when ffmpeg is missing (scripts/install-deps.sh installs it).
    static QByteArray smallMp4();
    // A small JPEG image (made with ffmpeg too).
    static QByteArray smallJpeg();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<std::string, std::string>> m_content;  // path: body, type
    std::vector<Received> m_received;
};
