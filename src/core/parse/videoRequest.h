#pragma once

#include <QString>

#include <functional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

// Turns a share address into a stored material, with the engine in use: the parse
// service, or the local resolver (yt-dlp) when the service is not configured or the
// setting [parse] engine says so. Both answer the same way.
namespace videoRequest {

using Failure = std::function<void(const QString& message)>;
// Stops a request that is still running: its failure callback then gets
// "网络请求错误:请求已取消" and nothing is stored. Does nothing once the request ended.
using Cancel = std::function<void()>;

// Largest reply body accepted from the parse service.
inline constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

// What a reply of the parse service says: its status and the three texts of its
// `data` (each empty when missing or not a text).
struct ParseReply {
    qint64 status = 0;
    QString title, img, url;
};

// Reads a reply body of the parse service. Returns the technical reason why the body
// is not a well-formed reply (`out` is then left as it was), or the empty text when
// `out` was filled.
QString decodeReply(const QByteArray& body, ParseReply* out);

// Resolves `link` (the parse service: on status 101) and stores a new material in
// `task` (whose cover it becomes; its `homeUrl` is the percent-encoded link), keeps the
// headers the resolver named for the video address, and, while an account is logged
// in, hands the material to the cloud mirror. Returns at once with a way to cancel it;
// exactly one of the callbacks is called later. A service that sends nothing for the
// setting parseStallTimeoutMs, or a local resolution that runs past ytdlpTimeoutMs,
// ends in a failure that says it timed out.
Cancel request(const QString& link, Failure onFailure,
               std::function<void(const MaterialObject&)> onSuccess, const TaskObject& task);

// Resolves a stored material's `homeUrl` again (the local resolver gets it decoded)
// and reports the new video address (`url`) and cover (`image`) with the index -1.
// Stores no material; keeps the headers the resolver named for the new address.
Cancel request_homeurl(const QString& homeUrl, Failure onFailure,
                       std::function<void(const BasicClass&, int)> onSuccess);

// Hands a new material to the cloud mirror with the logged-in account. Without one
// nothing leaves the machine: a material extracted while logged out stays local.
void saveLeanCloud(const QString& homeurl, const QString& imageurl, const QString& name,
                   const QString& key, const QString& taskKey, const QString& taskName,
                   const QString& url);

}  // namespace videoRequest
