#pragma once

#include <QNetworkReply>
#include <QString>

// Rules both carriers of the HTTP client (the access manager and the own connections)
// answer alike. Internal to net.
namespace net::rules {

// `scheme` in lower case.
inline bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

inline bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

// No usable reply arrived (as opposed to a reply with an HTTP status outside 200-299,
// which Qt also reports as an error).
inline bool isTransportFailure(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) return false;
    return error < QNetworkReply::ContentAccessDenied ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

}  // namespace net::rules
