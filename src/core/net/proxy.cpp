/*
 * Keeps the process-wide proxy choice and converts it between the setting's text, the Proxy value
 * and Qt's own type. fromSetting checks the text and only returns a value; nothing changes until
 * useProxy stores it and advances the counter. Users of the choice read it with proxy(), and can
 * compare proxyRevision() with a number they remembered to notice a new one.
 */
#include "core/net/proxy.h"

namespace net {
namespace {

// A static inside the function is built on the first call, so the choice is usable even while
// other globals are still being initialised.
Proxy& current() {
    static Proxy choice;
    return choice;
}

int& revision() {
    static int count = 0;
    return count;
}

const QString kShape = QStringLiteral("代理地址应为 http://主机:端口 或 socks5://主机:端口");

}  // namespace

std::optional<Proxy> Proxy::fromSetting(const QString& text, QString* error) {
    const QString trimmed = text.trimmed();
    Proxy proxy;
    // A new Proxy already has the mode System, so it is returned untouched.
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0)
        return proxy;
    if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        proxy.mode = Mode::None;
        return proxy;
    }
    // `error` may be null; it is written only on a refusal and otherwise keeps its old content.
    const auto refuse = [error](const QString& why) -> std::optional<Proxy> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("socks5")))
        return refuse(kShape);
    if (url.host().isEmpty()) return refuse(kShape + QStringLiteral("(缺少主机)"));
    if (url.port() < 1 || url.port() > 65535)
        return refuse(kShape + QStringLiteral("(缺少端口或端口无效)"));
    // Credentials stay out of `address`, because setting() writes it out as it is.
    if (!url.userInfo().isEmpty())
        return refuse(QStringLiteral("用户名和密码请填在各自的栏中,不要写进代理地址"));
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return refuse(kShape + QStringLiteral("(地址中不能有路径)"));
    proxy.mode = Mode::Manual;
    proxy.address.setScheme(scheme);
    proxy.address.setHost(url.host());
    proxy.address.setPort(url.port());
    return proxy;
}

QString Proxy::setting() const {
    switch (mode) {
        case Mode::System:
            return QStringLiteral("system");
        case Mode::None:
            return QStringLiteral("none");
        case Mode::Manual:
            break;
    }
    // For a proxy made by fromSetting, this text is accepted by fromSetting again; user and
    // password are not part of it.
    return address.toString();
}

QString Proxy::hostPort() const {
    if (mode != Mode::Manual) return {};
    return QStringLiteral("%1:%2").arg(address.host()).arg(address.port());
}

QNetworkProxy Proxy::toQt() const {
    switch (mode) {
        case Mode::System:
            return QNetworkProxy(QNetworkProxy::DefaultProxy);
        case Mode::None:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case Mode::Manual:
            break;
    }
    const auto type = address.scheme() == QLatin1String("socks5") ? QNetworkProxy::Socks5Proxy
                                                                  : QNetworkProxy::HttpProxy;
    // The port fits quint16 because fromSetting admits only 1 to 65535.
    QNetworkProxy qt(type, address.host(), quint16(address.port()), user, password);
    // The proxy also resolves the host names: the address is all it gets from here.
    if (type == QNetworkProxy::Socks5Proxy)
        qt.setCapabilities(qt.capabilities() | QNetworkProxy::HostNameLookupCapability);
    return qt;
}

void useProxy(const Proxy& proxy) {
    current() = proxy;
    // Counts even when the same proxy is set again.
    ++revision();
}

int proxyRevision() {
    return revision();
}

const Proxy& proxy() {
    return current();
}

}  // namespace net
