#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "core/parse/resolution.h"

// The local engine: resolves a share link with yt-dlp, run as a child process without
// a shell. Which executable runs, how long it may take and which cookies file it
// reads come from ServiceSettings ([parse] ytdlp, ytdlp_timeout_ms, ytdlp_cookies).
namespace localResolver {

using Failure = std::function<void(const QString& message)>;
using Resolved = std::function<void(const parse::Resolution& resolution)>;
// Ends a resolution that is still running: its child is killed and reaped, and its
// failure callback gets "网络请求错误:请求已取消". Does nothing once it ended.
using Cancel = std::function<void()>;

// The most yt-dlp may write on its standard output; more ends the child.
inline constexpr qint64 kMaxOutputBytes = 16 * 1024 * 1024;

// The texts a failure reports (the user sees them; yt-dlp's own words go to the log).
QString notFoundMessage();
inline const QString kUnsupported = QStringLiteral("不支持该链接");
inline const QString kNoVideo = QStringLiteral("页面中没有找到视频");
inline const QString kNotJson = QStringLiteral("yt-dlp 的输出无法读取");
inline const QString kTooLarge = QStringLiteral("yt-dlp 的输出超过 16 MB,已停止");
// "网站拒绝了访问 (HTTP 403)", with the status yt-dlp reported.
QString refusedMessage(int status);
// "本地解析超时 (60 秒)", with the time limit.
QString timeoutMessage(int timeoutMs);

// Resolves `link` (as the user gave it, not percent-encoded). Returns at once with a
// way to cancel it; exactly one of the callbacks is called later, on the event loop,
// unless killAll() ended it first. A failure stores and reports nothing else.
Cancel resolve(const QString& link, Failure onFailure, Resolved onResolved);

// Reads yt-dlp's JSON: the title (else the page's name), the cover (`thumbnail`, else
// the last of `thumbnails`), the video (`url`, else the best format with both video
// and audio, mp4 first) and the headers the host needs (`http_headers`, and `cookies`
// as a Cookie header). Returns the message of the failure (kNotJson, kNoVideo), or the
// empty text when `out` was filled.
QString readResolution(const QByteArray& json, parse::Resolution* out);

// Kills and reaps every running child, without calling their callbacks (the
// application is quitting).
void killAll();
// How many children are running now.
int runningCount();

// The executable the resolver runs: the setting [parse] ytdlp, else `yt-dlp` found on
// PATH; empty when there is none.
QString executable();

// Says which engine extractions use: "解析服务" when it is the parse service, else
// "本地 (yt-dlp <version>)" from `yt-dlp --version`, or "本地 (未找到 yt-dlp)".
// Answers later (asking yt-dlp for its version is bounded by a few seconds); nothing
// is called once `context` is destroyed.
void describeEngine(QObject* context, std::function<void(const QString& text)> done);

}  // namespace localResolver
