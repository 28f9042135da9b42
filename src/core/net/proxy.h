#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <optional>

// The proxy every request of the application goes through: the desktop's (and
// http_proxy, https_proxy, no_proxy), none, or one the user named. The local resolver
// hands the same choice to yt-dlp.
namespace net {

struct Proxy {
    enum class Mode { System, None, Manual };
    Mode mode = Mode::System;
    // Manual: "http://host:port" or "socks5://host:port", nothing else.
    QUrl address;
    // Manual, optional. Never logged.
    QString user;
    QString password;

    // The setting's text: "system" (or empty), "none", or an address as above.
    // Anything else is refused with the reason in `error`, in the user's words.
    static std::optional<Proxy> fromSetting(const QString& text, QString* error = nullptr);
    // The setting's text for this choice ("system", "none" or the address).
    QString setting() const;
    // "host:port" of a manual proxy, else empty.
    QString hostPort() const;
    QNetworkProxy toQt() const;

    bool operator==(const Proxy& other) const = default;
};

// Every request sent from now on uses `proxy`.
void useProxy(const Proxy& proxy);
// Counts the calls of useProxy: the HTTP client takes the choice up again when it
// changed.
int proxyRevision();
// The choice in use (System until useProxy is called).
const Proxy& proxy();

}  // namespace net
