#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What either engine (the parse service or the local resolver) answers for a share
// link. Everything after the engine works from this and never asks which engine ran.
namespace parse {

// HTTP headers, in order, as name and value.
using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Resolution {
    QString title;
    QString cover;  // the cover image's address
    QString video;  // the video's address
    // What the video host needs besides the address (Referer, User-Agent...). Cookies
    // come as "Cookie" (for the video's own host) or as "Set-Cookie" lines that name
    // the domain, path and secure flag each belongs to; the HTTP client sends each only
    // where it belongs. The parse service names none.
    Headers headers;
};

}  // namespace parse
