#pragma once

#include <QProcessEnvironment>
#include <QString>

#include "core/net/proxy.h"

// Addresses and credentials of the remote services. None has a built-in value: they
// come from `services.ini` (in the application's config folder, or the file given
// with --config) and from VIDRAKE_* environment variables, which win over the file.
struct ServiceSettings {
    QString parseBaseUrl;         // [parse] base_url     VIDRAKE_PARSE_BASE_URL
    QString parseKey;             // [parse] key          VIDRAKE_PARSE_KEY
    QString parseToken;           // [parse] token        VIDRAKE_PARSE_TOKEN
    QString cloudBaseUrl;         // [cloud] base_url     VIDRAKE_CLOUD_BASE_URL
    QString cloudAppId;           // [cloud] app_id       VIDRAKE_CLOUD_APP_ID
    QString cloudAppKey;          // [cloud] app_key      VIDRAKE_CLOUD_APP_KEY
    QString clientWindowsUrl;     // [clients] windows_url   VIDRAKE_CLIENT_WINDOWS_URL
    QString clientMacosUrl;       // [clients] macos_url     VIDRAKE_CLIENT_MACOS_URL
    QString clientAndroidUrl;     // [clients] android_url   VIDRAKE_CLIENT_ANDROID_URL
    QString clientWebUrl;         // [clients] web_url       VIDRAKE_CLIENT_WEB_URL
    QString siteBaseUrl;          // [site] base_url         VIDRAKE_SITE_BASE_URL
    QString placeholderImageUrl;  // [site] placeholder_image_url VIDRAKE_PLACEHOLDER_IMAGE_URL
    QString ytdlpPath;            // [parse] ytdlp           VIDRAKE_YTDLP
    QString ytdlpCookies;         // [parse] ytdlp_cookies   VIDRAKE_YTDLP_COOKIES
    // Which engine resolves share links: the parse service, the local yt-dlp, or (auto)
    // the parse service when base_url, key and token are all set, else the local one.
    // [parse] engine = auto|service|local   VIDRAKE_PARSE_ENGINE
    enum class ParseEngine { Auto, Service, Local };
    ParseEngine parseEngine = ParseEngine::Auto;
    // A parse request that receives nothing for this long fails instead of leaving
    // the page waiting forever.
    // [parse] stall_timeout_ms   VIDRAKE_PARSE_STALL_TIMEOUT_MS
    int parseStallTimeoutMs = 30000;
    // A download that receives nothing for this long fails and removes its partial
    // file. [download] stall_timeout_ms   VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS
    int downloadStallTimeoutMs = 30000;
    // A download that receives fewer than low_speed_bytes in any low_speed_window_ms
    // (window after window from its start) fails ("下载速度过低") and removes its partial
    // file; 0 turns the check off. [download] low_speed_bytes
    // VIDRAKE_DOWNLOAD_LOW_SPEED_BYTES, [download] low_speed_window_ms
    // VIDRAKE_DOWNLOAD_LOW_SPEED_WINDOW_MS
    qint64 downloadLowSpeedBytes = 64 * 1024;
    int downloadLowSpeedWindowMs = 60000;
    // The proxy of every request and of yt-dlp: "system" (the desktop's, and
    // http_proxy/https_proxy/no_proxy), "none", or "http://host:port" or
    // "socks5://host:port". An address that is not one of these is ignored with a log
    // line. [network] proxy   VIDRAKE_PROXY
    QString proxy = QStringLiteral("system");
    // The manual proxy's user name and password, when it asks for them. Never logged.
    // [network] proxy_user VIDRAKE_PROXY_USER, [network] proxy_password VIDRAKE_PROXY_PASSWORD
    QString proxyUser;
    QString proxyPassword;
    // How many files of a batch download arrive at once (1: one after another). A
    // number outside 1..8 is brought to the nearer bound, anything else ignored, both
    // with a log line. [download] parallel   VIDRAKE_DOWNLOAD_PARALLEL
    int downloadParallel = 1;
    static constexpr int kMaxDownloadParallel = 8;
    // A cloud request that receives nothing for this long fails as a network failure
    // instead of leaving its caller waiting forever.
    // [cloud] stall_timeout_ms   VIDRAKE_CLOUD_STALL_TIMEOUT_MS
    int cloudStallTimeoutMs = 30000;
    // A cloud request that has not ended this long after it was sent fails, however
    // its reply trickles in. [cloud] deadline_ms   VIDRAKE_CLOUD_DEADLINE_MS
    int cloudDeadlineMs = 60000;
    // A local resolution (yt-dlp) that has not ended this long after it started is
    // killed and fails. [parse] ytdlp_timeout_ms   VIDRAKE_YTDLP_TIMEOUT_MS
    int ytdlpTimeoutMs = 60000;

    bool hasParseService() const {
        return !parseBaseUrl.isEmpty() && !parseKey.isEmpty() && !parseToken.isEmpty();
    }
    // Whether extractions go to the parse service (else to the local yt-dlp).
    bool usesParseService() const {
        return parseEngine == ParseEngine::Service ||
               (parseEngine == ParseEngine::Auto && hasParseService());
    }

    // The default file: services.ini in the application's config folder
    // (~/.config/Vidrake/services.ini on Linux).
    static QString defaultFile();
    // Reads `file` (missing is fine) and then the environment.
    static ServiceSettings load(const QString& file, const QProcessEnvironment& env =
                                                         QProcessEnvironment::systemEnvironment());

    // The proxy choice of `proxy`, `proxyUser` and `proxyPassword` (System when `proxy`
    // does not read as one).
    net::Proxy proxyChoice() const;

    // Writes the network proxy choice (proxy, proxy_user, proxy_password of [network])
    // into `file`, keeping everything else in it; the file is readable by its owner
    // only. False with the reason in `error` when it could not be written.
    static bool saveProxy(const QString& file, const QString& proxy, const QString& user,
                          const QString& password, QString* error = nullptr);

    // The settings the running application uses (a member of AppContext).
    static ServiceSettings& current();
};
