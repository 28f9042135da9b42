/*
 * Builds a ServiceSettings from an ini file and the process environment, and writes the proxy part
 * back. load() starts from the member defaults, lays the file's values over them, then the
 * environment's, and trims the base addresses last. The small readers turn one text into a value
 * or nothing, and nothing leaves the value of the earlier layer in place. Plain text fields go
 * through one table instead, where an empty text does count. saveProxy() writes the same [network]
 * keys that load() reads, and proxyChoice() joins the three proxy fields into one net::Proxy.
 */
#include "core/app/ServiceSettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

// One row ties a text field to its two sources. The field is a pointer to member, so load() can
// assign it on its own instance with s.*e.field.
struct Entry {
    QString ServiceSettings::*field;
    const char* iniKey;
    const char* envName;
};

// Only fields whose default is empty belong here: load() assigns every row from the file, so a key
// the file lacks leaves its field empty. An iniKey such as "parse/key" means the entry key in the
// section [parse].
const Entry kEntries[] = {
    {&ServiceSettings::parseBaseUrl, "parse/base_url", "VIDRAKE_PARSE_BASE_URL"},
    {&ServiceSettings::parseKey, "parse/key", "VIDRAKE_PARSE_KEY"},
    {&ServiceSettings::parseToken, "parse/token", "VIDRAKE_PARSE_TOKEN"},
    {&ServiceSettings::cloudBaseUrl, "cloud/base_url", "VIDRAKE_CLOUD_BASE_URL"},
    {&ServiceSettings::cloudAppId, "cloud/app_id", "VIDRAKE_CLOUD_APP_ID"},
    {&ServiceSettings::cloudAppKey, "cloud/app_key", "VIDRAKE_CLOUD_APP_KEY"},
    {&ServiceSettings::clientWindowsUrl, "clients/windows_url", "VIDRAKE_CLIENT_WINDOWS_URL"},
    {&ServiceSettings::clientMacosUrl, "clients/macos_url", "VIDRAKE_CLIENT_MACOS_URL"},
    {&ServiceSettings::clientAndroidUrl, "clients/android_url", "VIDRAKE_CLIENT_ANDROID_URL"},
    {&ServiceSettings::clientWebUrl, "clients/web_url", "VIDRAKE_CLIENT_WEB_URL"},
    {&ServiceSettings::siteBaseUrl, "site/base_url", "VIDRAKE_SITE_BASE_URL"},
    {&ServiceSettings::placeholderImageUrl, "site/placeholder_image_url",
     "VIDRAKE_PLACEHOLDER_IMAGE_URL"},
    {&ServiceSettings::ytdlpPath, "parse/ytdlp", "VIDRAKE_YTDLP"},
    {&ServiceSettings::ytdlpCookies, "parse/ytdlp_cookies", "VIDRAKE_YTDLP_COOKIES"},
    {&ServiceSettings::proxyUser, "network/proxy_user", "VIDRAKE_PROXY_USER"},
    {&ServiceSettings::proxyPassword, "network/proxy_password", "VIDRAKE_PROXY_PASSWORD"},
};

// A positive number of milliseconds, or nothing.
std::optional<int> positiveMs(const QString& text) {
    bool ok = false;
    // After trimming, " 45000 " gives 45000. "45s" and "3000000000" fail in toInt and "0" fails
    // the test below, so these give nothing.
    const int value = text.trimmed().toInt(&ok);
    if (ok && value > 0) return value;
    return std::nullopt;
}

// A number of files at once within 1..8 (a number outside is brought to the nearer
// bound), or nothing for an empty or unreadable text; logged unless empty or in range.
std::optional<int> parallelFiles(const QString& text, const QString& where) {
    const QString trimmed = text.trimmed();
    // An unset key or variable arrives as an empty text, so this case must stay silent.
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // A number too large for an int also ends here: it is ignored, not brought to the upper bound.
    if (!ok) {
        qWarning().noquote()
            << QStringLiteral("错误:同时下载的文件数不是数字,已忽略(%1):%2").arg(where, text);
        return std::nullopt;
    }
    // "12" becomes 8 and "0" or "-3" becomes 1, each with a log line; "5" passes unchanged.
    const int bounded = std::clamp(value, 1, ServiceSettings::kMaxDownloadParallel);
    if (bounded != value)
        qWarning().noquote() << QStringLiteral("同时下载的文件数应在 1 到 %1 之间,%2 改为 %3(%4)")
                                    .arg(ServiceSettings::kMaxDownloadParallel)
                                    .arg(value)
                                    .arg(bounded)
                                    .arg(where);
    return bounded;
}

// A number of bytes, 0 or more, or nothing.
std::optional<qint64> bytesOf(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Zero is let through, unlike in positiveMs(), because 0 turns the low-speed check off.
    if (ok && value >= 0) return value;
    return std::nullopt;
}

// A proxy setting that reads as one ("system", "none" or an address), or nothing (a
// log line says why, without the text: it may hold a password).
std::optional<QString> proxyOf(const QString& text, const QString& where) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    QString why;
    // What is kept is the parsed proxy's own setting() text, not the text as typed; proxyChoice()
    // parses it again later.
    if (const auto proxy = net::Proxy::fromSetting(text, &why)) return proxy->setting();
    qWarning().noquote() << QStringLiteral("错误:代理设置无效,已忽略(%1):%2").arg(where, why);
    return std::nullopt;
}

// "auto", "service" or "local" (any case), or nothing.
std::optional<ServiceSettings::ParseEngine> engineNamed(const QString& text) {
    using E = ServiceSettings::ParseEngine;
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("auto")) return E::Auto;
    if (name == QLatin1String("service")) return E::Service;
    if (name == QLatin1String("local")) return E::Local;
    // An empty text means not set and stays silent; any other unknown name is logged, and the
    // engine chosen so far stays.
    if (!name.isEmpty())
        qWarning().noquote() << QStringLiteral("错误:未知的解析方式 (auto、service 或 local):") +
                                    text;
    return std::nullopt;
}

// Base addresses are joined with paths that start with "/".
void trimBase(QString& url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
}

}  // namespace

// Beside the preferences file: ~/.config/Vidrake/services.ini on Linux.
QString ServiceSettings::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vidrake/services.ini");
}

// The order of the two passes gives the environment its precedence. With parallel=4 in the file,
// VIDRAKE_DOWNLOAD_PARALLEL=2 gives 2, while the value "abc" is logged and leaves 4.
ServiceSettings ServiceSettings::load(const QString& file, const QProcessEnvironment& env) {
    ServiceSettings s;
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QSettings ini(file, QSettings::IniFormat);
        // Only logged: loading goes on with whatever the ini object returns, and the environment
        // can still supply the values.
        if (ini.status() != QSettings::NoError)
            qWarning().noquote() << QStringLiteral("错误:无法读取服务设置") << file;
        for (const Entry& e : kEntries)
            s.*e.field = ini.value(QLatin1String(e.iniKey)).toString().trimmed();
        // Typed settings are assigned only when their reader accepts the text, so a missing or
        // unusable key keeps the member default, here 30000.
        if (const auto ms =
                positiveMs(ini.value(QStringLiteral("parse/stall_timeout_ms")).toString()))
            s.parseStallTimeoutMs = *ms;
        if (const auto ms =
                positiveMs(ini.value(QStringLiteral("download/stall_timeout_ms")).toString()))
            s.downloadStallTimeoutMs = *ms;
        if (const auto ms =
                positiveMs(ini.value(QStringLiteral("cloud/stall_timeout_ms")).toString()))
            s.cloudStallTimeoutMs = *ms;
        if (const auto ms = positiveMs(ini.value(QStringLiteral("cloud/deadline_ms")).toString()))
            s.cloudDeadlineMs = *ms;
        if (const auto ms =
                positiveMs(ini.value(QStringLiteral("parse/ytdlp_timeout_ms")).toString()))
            s.ytdlpTimeoutMs = *ms;
        if (const auto n = parallelFiles(ini.value(QStringLiteral("download/parallel")).toString(),
                                         QStringLiteral("[download] parallel")))
            s.downloadParallel = *n;
        if (const auto engine = engineNamed(ini.value(QStringLiteral("parse/engine")).toString()))
            s.parseEngine = *engine;
        // The condition tests the optional, not the number, so a 0 in the file is taken and
        // replaces the default of 65536.
        if (const auto bytes =
                bytesOf(ini.value(QStringLiteral("download/low_speed_bytes")).toString()))
            s.downloadLowSpeedBytes = *bytes;
        if (const auto ms =
                positiveMs(ini.value(QStringLiteral("download/low_speed_window_ms")).toString()))
            s.downloadLowSpeedWindowMs = *ms;
        if (const auto proxy = proxyOf(ini.value(QStringLiteral("network/proxy")).toString(),
                                       QStringLiteral("[network] proxy")))
            s.proxy = *proxy;
    }
    for (const Entry& e : kEntries) {
        const QString name = QLatin1String(e.envName);
        // contains() tells a variable set to an empty text from an unset one: the first clears the
        // file's value, the second keeps it. The typed settings below treat both alike.
        if (env.contains(name)) s.*e.field = env.value(name).trimmed();
    }
    // value() gives an empty text for an unset variable, which the reader rejects, so the file's
    // value or the default stays.
    if (const auto ms = positiveMs(env.value(QStringLiteral("VIDRAKE_PARSE_STALL_TIMEOUT_MS"))))
        s.parseStallTimeoutMs = *ms;
    if (const auto ms = positiveMs(env.value(QStringLiteral("VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS"))))
        s.downloadStallTimeoutMs = *ms;
    if (const auto ms = positiveMs(env.value(QStringLiteral("VIDRAKE_CLOUD_STALL_TIMEOUT_MS"))))
        s.cloudStallTimeoutMs = *ms;
    if (const auto ms = positiveMs(env.value(QStringLiteral("VIDRAKE_CLOUD_DEADLINE_MS"))))
        s.cloudDeadlineMs = *ms;
    if (const auto ms = positiveMs(env.value(QStringLiteral("VIDRAKE_YTDLP_TIMEOUT_MS"))))
        s.ytdlpTimeoutMs = *ms;
    if (const auto n = parallelFiles(env.value(QStringLiteral("VIDRAKE_DOWNLOAD_PARALLEL")),
                                     QStringLiteral("VIDRAKE_DOWNLOAD_PARALLEL")))
        s.downloadParallel = *n;
    if (const auto engine = engineNamed(env.value(QStringLiteral("VIDRAKE_PARSE_ENGINE"))))
        s.parseEngine = *engine;
    if (const auto bytes = bytesOf(env.value(QStringLiteral("VIDRAKE_DOWNLOAD_LOW_SPEED_BYTES"))))
        s.downloadLowSpeedBytes = *bytes;
    if (const auto ms =
            positiveMs(env.value(QStringLiteral("VIDRAKE_DOWNLOAD_LOW_SPEED_WINDOW_MS"))))
        s.downloadLowSpeedWindowMs = *ms;
    if (const auto proxy =
            proxyOf(env.value(QStringLiteral("VIDRAKE_PROXY")), QStringLiteral("VIDRAKE_PROXY")))
        s.proxy = *proxy;
    // Done after both passes so that the winning address is trimmed whatever its source:
    // "host/api//" becomes "host/api". A parse address made only of slashes becomes empty, which
    // hasParseService() counts as not set.
    trimBase(s.parseBaseUrl);
    trimBase(s.cloudBaseUrl);
    trimBase(s.siteBaseUrl);
    return s;
}

// The choice is stored as passed, without parsing it, and no loaded ServiceSettings changes. A
// later load() of the same file picks it up, unless VIDRAKE_PROXY and its companions override it.
bool ServiceSettings::saveProxy(const QString& file, const QString& proxy, const QString& user,
                                const QString& password, QString* error) {
    // Logs the reason, copies it out when error is not null, and returns false so that a failing
    // step can end with one return.
    const auto fail = [&](const QString& why) {
        qWarning().noquote() << QStringLiteral("错误:无法保存代理设置:") + why;
        if (error) *error = QStringLiteral("无法保存代理设置:") + why;
        return false;
    };
    if (file.isEmpty()) return fail(QStringLiteral("没有设置文件"));
    if (!QFileInfo(file).absoluteDir().exists() && !QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(QStringLiteral("无法创建文件夹 ") + QFileInfo(file).absolutePath());
    {
        // QSettings takes in the file's present entries, so the other sections survive the
        // rewrite. The block ends the object before the permissions are set, so no write of its
        // own can come after them.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(QStringLiteral("network/proxy"), proxy);
        const auto setOrRemove = [&ini](const QString& key, const QString& value) {
            // load() reads a missing key as an empty text, so removing it gives the same result as
            // storing an empty value.
            if (value.isEmpty())
                ini.remove(key);
            else
                ini.setValue(key, value);
        };
        setOrRemove(QStringLiteral("network/proxy_user"), user);
        setOrRemove(QStringLiteral("network/proxy_password"), password);
        // setValue() changes only the copy in memory. sync() does the write, so status() can
        // report a failed one only after it.
        ini.sync();
        if (ini.status() != QSettings::NoError) return fail(file);
    }
    // The file holds the services' keys and now maybe a password: its owner's alone.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

net::Proxy ServiceSettings::proxyChoice() const {
    // A text that does not parse falls back to a default net::Proxy instead of failing.
    net::Proxy choice = net::Proxy::fromSetting(proxy).value_or(net::Proxy{});
    // The name and password apply only to a manual address; with the other modes they stay in the
    // settings but are not passed on.
    if (choice.mode == net::Proxy::Mode::Manual) {
        choice.user = proxyUser;
        choice.password = proxyPassword;
    }
    return choice;
}
