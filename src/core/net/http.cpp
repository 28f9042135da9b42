#include "core/net/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

#include "core/net/netError.h"
#include "core/net/proxy.h"

namespace net {

namespace {

QPointer<QNetworkAccessManager>& managerSlot() {
    static QPointer<QNetworkAccessManager> instance;
    return instance;
}

// The access manager of the process, made at its first use on the interface thread and
// owned by the application object, with the proxy in use.
QNetworkAccessManager* manager() {
    static int appliedRevision = -1;
    QPointer<QNetworkAccessManager>& instance = managerSlot();
    if (!instance) {
        instance = new QNetworkAccessManager(QCoreApplication::instance());
        appliedRevision = -1;
        // The kept connections close before the program ends, while the manager's
        // thread can still take them down in order.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, instance,
                         [] { closeIdleConnections(); });
    }
    if (appliedRevision != proxyRevision()) {
        // Only the system's choice is asked of the system; an explicit one is the
        // manager's.
        QNetworkProxyFactory::setUseSystemConfiguration(proxy().mode == Proxy::Mode::System);
        instance->setProxy(proxy().toQt());
        appliedRevision = proxyRevision();
    }
    return instance;
}

// Requests sent and not yet ended.
int& inFlight() {
    static int count = 0;
    return count;
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The statuses whose Location is followed. 305 (use a proxy the server names) and 300
// (a choice) are not.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// No usable reply arrived (as opposed to a reply with an HTTP status outside 200-299,
// which Qt also reports as an error).
bool isTransportFailure(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) return false;
    return error < QNetworkReply::ContentAccessDenied ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// With a proxy of the user's every connection goes to it: a connection that could not
// be made is the proxy's failure.
bool isProxyFailure(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ProxyConnectionRefusedError &&
            error <= QNetworkReply::UnknownProxyError) ||
           error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TimeoutError;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// Headers that carry no credential: they go on to another origin after a redirect.
// Everything else (Authorization, a token, an API key...) stays with the origin the
// caller named it for.
bool crossesOrigins(const QByteArray& name) {
    static const QByteArrayList kPlain = {"user-agent",      "referer",         "accept",
                                          "accept-language", "accept-encoding", "range",
                                          "if-range",        "content-type"};
    return kPlain.contains(name.trimmed().toLower());
}

// Whether a header's `name` is `wanted` (lower case), as HTTP compares names.
bool isNamed(const QByteArray& name, const char* wanted) {
    return name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
}

// The value of the first header named `wanted`, or null.
const QByteArray* valueOf(const QList<std::pair<QByteArray, QByteArray>>& headers,
                          const char* wanted) {
    for (const auto& [name, value] : headers)
        if (isNamed(name, wanted)) return &value;
    return nullptr;
}

bool splitsARequest(const QByteArray& bytes) {
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

// "a=1; b=2" (a Cookie header) as cookies of no domain yet.
QList<QNetworkCookie> cookiesOfHeader(const QByteArray& value) {
    QList<QNetworkCookie> cookies;
    for (const QByteArray& part : value.split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0) continue;
        cookies.append(QNetworkCookie(pair.left(equals).trimmed(), pair.mid(equals + 1).trimmed()));
    }
    return cookies;
}

// Counts the signal handlers of the network reply that are running.
struct InSignal {
    explicit InSignal(int& depth) : depth_(depth) { ++depth_; }
    ~InSignal() { --depth_; }
    InSignal(const InSignal&) = delete;
    InSignal& operator=(const InSignal&) = delete;
    int& depth_;
};

Result failure(Result::End end, QNetworkReply::NetworkError code, const QString& message) {
    Result result;
    result.end = end;
    result.code = code;
    result.message = message;
    return result;
}

}  // namespace

QString describe(Result::End end, const Request& request) {
    switch (end) {
        case Result::End::Ok:
            return {};
        case Result::End::Stalled:
            return netError::stalled(request.stallMs);
        case Result::End::TooSlow:
            return netError::tooSlow();
        case Result::End::Deadline:
            return netError::deadline(request.deadlineMs);
        case Result::End::TooLarge:
            return netError::tooLarge();
        case Result::End::Cancelled:
            return netError::describe(QNetworkReply::OperationCanceledError, 0);
        case Result::End::Unsupported:
            return netError::describe(QNetworkReply::ProtocolUnknownError, 0);
        case Result::End::Http:
        case Result::End::Network:
            break;
    }
    return netError::describe(QNetworkReply::UnknownNetworkError, 0);
}

Reply* send(const Request& request, QObject* parent) {
    auto* reply = new Reply(request, parent);
    reply->start();
    return reply;
}

void closeIdleConnections() {
    if (inFlight() > 0) return;
    if (QNetworkAccessManager* made = managerSlot()) made->clearConnectionCache();
}

Reply::Reply(const Request& request, QObject* parent) : QObject(parent), request_(request) {
    ++inFlight();
}

Reply::~Reply() {
    if (!ended_) {
        ended_ = true;
        --inFlight();
        if (reply_) {
            disconnect(reply_, nullptr, this, nullptr);
            reply_->abort();
        }
    }
    delete reply_.data();
}

void Reply::start() {
    const auto endLater = [this](Result result) {
        QTimer::singleShot(0, this, [this, result]() mutable {
            if (result.message.isEmpty()) result.message = describe(result.end, request_);
            finish(result);
        });
    };
    if (!request_.url.isValid() || !isWebScheme(request_.url) || request_.url.host().isEmpty()) {
        endLater(failure(Result::End::Unsupported, QNetworkReply::ProtocolUnknownError, {}));
        return;
    }
    // Cookies named as headers become cookies of the request: one of a Cookie header
    // belongs to the first address's host only; a Set-Cookie line says where it belongs.
    jar_ = new QNetworkCookieJar(this);
    QList<std::pair<QByteArray, QByteArray>> headers;
    QList<QNetworkCookie> cookies;
    for (const auto& [name, value] : std::as_const(request_.headers)) {
        if (splitsARequest(name) || splitsARequest(value) || name.trimmed().isEmpty()) {
            endLater(failure(Result::End::Network, QNetworkReply::ProtocolInvalidOperationError,
                             QStringLiteral("请求头无效")));
            return;
        }
        if (isNamed(name, "cookie"))
            cookies += cookiesOfHeader(value);
        else if (isNamed(name, "set-cookie"))
            cookies += QNetworkCookie::parseCookies(value);
        else
            headers.append({name, value});
    }
    request_.headers = headers;
    for (QNetworkCookie cookie : std::as_const(cookies)) {
        if (cookie.name().isEmpty() || splitsARequest(cookie.name()) ||
            splitsARequest(cookie.value()))
            continue;
        if (cookie.domain().isEmpty()) cookie.setDomain(request_.url.host());
        if (cookie.path().isEmpty()) cookie.setPath(QStringLiteral("/"));
        jar_->insertCookie(cookie);
    }
    at_ = request_.url;
    method_ = request_.method;
    sentBody_ = request_.body;
    startTimers();
    sendHop();
}

void Reply::startTimers() {
    if (request_.deadlineMs > 0) {
        deadline_ = new QTimer(this);
        deadline_->setSingleShot(true);
        connect(deadline_, &QTimer::timeout, this, [this] {
            Result result;
            result.end = Result::End::Deadline;
            endWith(result);
        });
        deadline_->start(request_.deadlineMs);
    }
    if (request_.lowSpeedBytes > 0 && request_.lowSpeedWindowMs > 0) {
        lowSpeed_ = new QTimer(this);
        connect(lowSpeed_, &QTimer::timeout, this, &Reply::onLowSpeedTick);
        lowSpeed_->start(request_.lowSpeedWindowMs);
    }
}

void Reply::onLowSpeedTick() {
    if (ended_) return;
    if (received_ - lowSpeedMark_ < request_.lowSpeedBytes) {
        Result result;
        result.end = Result::End::TooSlow;
        endWith(result);
        return;
    }
    lowSpeedMark_ = received_;
}

void Reply::sendHop() {
    QNetworkRequest request(at_);
    for (const auto& [name, value] : std::as_const(request_.headers))
        request.setRawHeader(name, value);
    if (!request_.reuseConnection) request.setRawHeader("Connection", "close");
    const QList<QNetworkCookie> cookies = jar_->cookiesForUrl(at_);
    if (!cookies.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    // Nothing but the cookies above is sent, nothing a server sets is kept, nothing is
    // cached, and Qt follows no redirect by itself.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setTransferTimeout(request_.stallMs);

    QNetworkAccessManager* m = manager();
    if (method_ == "GET")
        reply_ = m->get(request);
    else if (method_ == "POST")
        reply_ = m->post(request, sentBody_);
    else if (method_ == "PUT")
        reply_ = m->put(request, sentBody_);
    else if (method_ == "DELETE")
        reply_ = m->deleteResource(request);
    else if (method_ == "HEAD")
        reply_ = m->head(request);
    else
        reply_ = m->sendCustomRequest(request, method_, sentBody_);
    // The reply goes with this object.
    reply_->setParent(this);
    if (request_.readBufferBytes > 0) reply_->setReadBufferSize(request_.readBufferBytes);

    connect(reply_, &QNetworkReply::metaDataChanged, this, &Reply::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &Reply::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        const InSignal in(inSignal_);
        if (!ended_ && success_) emit progress(got, total);
    });
    connect(reply_, &QNetworkReply::finished, this, &Reply::onFinished);
}

int Reply::status() const {
    if (!reply_) return 0;
    return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray Reply::rawHeader(const QByteArray& name) const {
    return reply_ ? reply_->rawHeader(name) : QByteArray();
}

qint64 Reply::contentLength() const {
    if (!reply_) return -1;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

bool Reply::isRedirect() const {
    return request_.redirects == Redirects::Follow && isRedirectStatus(status());
}

void Reply::dropNetworkReply() {
    QNetworkReply* old = reply_;
    reply_.clear();
    if (!old) return;
    disconnect(old, nullptr, this, nullptr);
    // Inside one of the reply's own signals the abort waits until the signal is over.
    if (inSignal_ > 0) {
        QMetaObject::invokeMethod(
            old,
            [old] {
                old->abort();
                old->deleteLater();
            },
            Qt::QueuedConnection);
    } else {
        old->abort();
        old->deleteLater();
    }
}

void Reply::redirect() {
    const int code = status();
    const QByteArray location = reply_->rawHeader("Location").trimmed();
    if (location.isEmpty()) {
        Result result = failure(Result::End::Network, QNetworkReply::ProtocolFailure,
                                QStringLiteral("服务器重定向缺少目标地址"));
        endWith(result);
        return;
    }
    const QUrl target = at_.resolved(QUrl::fromEncoded(location));
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
        endWith(failure(Result::End::Unsupported, QNetworkReply::ProtocolUnknownError, {}));
        return;
    }
    if (at_.scheme().toLower() == QLatin1String("https") &&
        target.scheme().toLower() == QLatin1String("http")) {
        endWith(failure(Result::End::Network, QNetworkReply::InsecureRedirectError,
                        netError::describe(QNetworkReply::InsecureRedirectError, 0)));
        return;
    }
    if (++hops_ > kMaxRedirects) {
        endWith(failure(Result::End::Network, QNetworkReply::TooManyRedirectsError,
                        netError::describe(QNetworkReply::TooManyRedirectsError, 0)));
        return;
    }
    // 303, and 301 or 302 after a POST, ask for the target with GET and no body; 307
    // and 308 repeat the request as it was.
    if ((code == 303 && method_ != "HEAD") || ((code == 301 || code == 302) && method_ == "POST")) {
        method_ = "GET";
        sentBody_.clear();
        request_.headers.removeIf([](const std::pair<QByteArray, QByteArray>& header) {
            return isNamed(header.first, "content-type");
        });
    }
    // A credential named for one origin never reaches another, not even on the way
    // back: the headers that carry none are all that go on.
    if (!sameOrigin(at_, target)) {
        request_.headers.removeIf([](const std::pair<QByteArray, QByteArray>& header) {
            return !crossesOrigins(header.first);
        });
    }
    dropNetworkReply();
    at_ = target;
    sendHop();
}

bool Reply::acceptHead() {
    const auto refuse = [this](QNetworkReply::NetworkError code, const QString& message) {
        endWith(failure(Result::End::Network, code, message));
        return false;
    };
    const QString unreadable = netError::describe(QNetworkReply::ProtocolFailure, 0);
    // Qt drops every header of a head beyond its limits (too many lines, or a line too
    // long) and reads the body as if the server had named nothing: a reply without a
    // single header is not one to take.
    if (reply_->rawHeaderPairs().isEmpty())
        return refuse(QNetworkReply::ProtocolFailure, unreadable);
    // A body is framed one way only: a length and a transfer coding together, or a
    // coding other than plain chunks (a compressed body), cannot be trusted to be the
    // bytes the server meant.
    const QByteArray coding = reply_->rawHeader("Transfer-Encoding").trimmed();
    const bool hasLength = reply_->hasRawHeader("Content-Length");
    if (reply_->hasRawHeader("Transfer-Encoding") &&
        (hasLength || coding.compare("chunked", Qt::CaseInsensitive) != 0))
        return refuse(QNetworkReply::ProtocolFailure, unreadable);
    if (hasLength) {
        bool ok = false;
        const qint64 length = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0) return refuse(QNetworkReply::ProtocolFailure, unreadable);
    }
    if (!success_) return true;
    // A part of the file, to a request that asked for all of it.
    if (status() == 206 && !valueOf(request_.headers, "range"))
        return refuse(QNetworkReply::ProtocolFailure, QStringLiteral("服务器只返回了文件的一部分"));
    // Asked for the bytes as they are, the body must come as they are.
    const QByteArray* accepted = valueOf(request_.headers, "accept-encoding");
    const bool identity =
        accepted && accepted->trimmed().compare("identity", Qt::CaseInsensitive) == 0;
    const QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed();
    if (identity && !encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
        return refuse(QNetworkReply::ProtocolFailure, QStringLiteral("服务器返回了压缩的数据"));
    if (request_.maxBytes >= 0 && contentLength() > request_.maxBytes) {
        Result result;
        result.end = Result::End::TooLarge;
        endWith(result);
        return false;
    }
    return true;
}

void Reply::onMetaData() {
    const InSignal in(inSignal_);
    if (ended_ || headersSeen_ || !reply_ || status() <= 0) return;
    if (isRedirect()) {
        redirect();
        return;
    }
    headersSeen_ = true;
    success_ = status() >= 200 && status() <= 299;
    if (!acceptHead()) return;
    emit headers();
}

void Reply::onReadyRead() {
    const InSignal in(inSignal_);
    if (ended_ || !reply_) return;
    if (!headersSeen_) onMetaData();
    if (ended_ || !headersSeen_) return;
    readAvailable();
}

bool Reply::readAvailable() {
    const QPointer<Reply> alive(this);
    while (!ended_ && reply_ && reply_->bytesAvailable() > 0) {
        // What is there, up to the buffer's size: Qt may hold a little more than it
        // was asked to.
        const QByteArray bytes =
            request_.readBufferBytes > 0
                ? reply_->read(std::min(reply_->bytesAvailable(), request_.readBufferBytes))
                : reply_->readAll();
        if (bytes.isEmpty()) break;
        if (!take(bytes) || !alive) return false;
    }
    return !ended_;
}

bool Reply::take(const QByteArray& bytes) {
    const QPointer<Reply> alive(this);
    received_ += bytes.size();
    if (!success_) {
        // A failure's body tells what went wrong; it is never the file, and one that
        // does not end is not read to its end.
        body_.append(bytes.left(kMaxFailureBodyBytes - body_.size()));
        if (received_ > kMaxFailureBodyBytes) {
            Result result;
            result.end = Result::End::Http;
            result.message = netError::describe(QNetworkReply::NoError, status());
            endWith(result);
            return false;
        }
        return true;
    }
    if (request_.maxBytes >= 0 && received_ > request_.maxBytes) {
        Result result;
        result.end = Result::End::TooLarge;
        endWith(result);
        return false;
    }
    if (!request_.streaming) body_.append(bytes);
    emit chunk(bytes);
    return alive && !ended_;
}

void Reply::onFinished() {
    const InSignal in(inSignal_);
    if (ended_ || !reply_) return;
    const QNetworkReply::NetworkError error = reply_->error();
    if (!isTransportFailure(error)) {
        if (!headersSeen_) onMetaData();
        if (ended_ || !reply_ || reply_ != sender()) return;  // ended, or went on to a hop
        if (!readAvailable()) return;
    }

    Result result;
    result.code = error;
    result.status = status();
    if (error != QNetworkReply::NoError) result.detail = reply_->errorString();
    if (error == QNetworkReply::OperationCanceledError) {
        // Every abort of this client's own ends the reply first: Qt's transfer time-out
        // did this one.
        result.end = Result::End::Stalled;
    } else if (isTransportFailure(error)) {
        result.end = Result::End::Network;
    } else if (!success_) {
        result.end = Result::End::Http;
    } else {
        result.end = Result::End::Ok;
    }
    if (result.end == Result::End::Network || result.end == Result::End::Http) {
        result.message = netError::describe(reply_);
        // Qt reports no error for a reply that is not HTTP at all (status 0).
        if (result.message.isEmpty()) result.message = QStringLiteral("服务器的回复无法识别");
        if (isProxyFailure(error) && proxy().mode == Proxy::Mode::Manual)
            result.message = netError::throughProxy(error, proxy().hostPort());
    } else {
        result.message = describe(result.end, request_);
    }
    finish(result);
}

void Reply::endWith(Result result) {
    if (ended_) return;
    if (result.status == 0) result.status = status();
    if (reply_ && result.detail.isEmpty() && reply_->error() != QNetworkReply::NoError)
        result.detail = reply_->errorString();
    result.contentLength = contentLength();
    dropNetworkReply();
    if (result.message.isEmpty()) result.message = describe(result.end, request_);
    finish(result);
}

void Reply::cancel() {
    Result result;
    result.end = Result::End::Cancelled;
    endWith(result);
}

void Reply::finish(Result result) {
    if (ended_) return;
    ended_ = true;
    --inFlight();
    if (deadline_) deadline_->stop();
    if (lowSpeed_) lowSpeed_->stop();
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        result.contentLength = contentLength();
    }
    result.received = received_;
    if (!request_.streaming || !success_) result.body = std::exchange(body_, {});
    deleteLater();
    emit finished(result);
}

}  // namespace net
