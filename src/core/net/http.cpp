#include "core/net/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

#include "core/net/httpRules.h"
#include "core/net/httpStream.h"
#include "core/net/netError.h"

namespace net {
namespace {

// The access manager of the process, made at its first use on the interface thread
// and owned by the application object.
QPointer<QNetworkAccessManager>& managerSlot() {
    static QPointer<QNetworkAccessManager> instance;
    return instance;
}

QNetworkAccessManager* manager() {
    QPointer<QNetworkAccessManager>& instance = managerSlot();
    if (!instance) instance = new QNetworkAccessManager(QCoreApplication::instance());
    return instance;
}

// Requests sent and not yet ended.
int& inFlight() {
    static int count = 0;
    return count;
}

bool isWebScheme(const QUrl& url) {
    return rules::isWebScheme(url.scheme().toLower());
}

using rules::isRedirectStatus;
using rules::isTransportFailure;

// Counts the signal handlers of the network reply that are running.
struct InSignal {
    explicit InSignal(int& depth) : depth_(depth) { ++depth_; }
    ~InSignal() { --depth_; }
    InSignal(const InSignal&) = delete;
    InSignal& operator=(const InSignal&) = delete;
    int& depth_;
};

}  // namespace

QString describe(Result::End end, const Request& request) {
    switch (end) {
        case Result::End::Ok:
            return {};
        case Result::End::Stalled:
            return netError::stalled(request.stallMs);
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
        if (stream_) stream_->abort();
    }
    delete reply_.data();
    delete stream_.data();
    // Once nothing is in flight the idle connections are closed, as a client made per
    // request would: no socket stays open to a server nobody talks to any more.
    // Not while the application ends: its children (the manager among them) are going,
    // and a call queued to the manager's thread now would never be delivered.
    if (inFlight() == 0 && !QCoreApplication::closingDown()) {
        if (QNetworkAccessManager* m = managerSlot()) m->clearConnectionCache();
        stream::closeIdle();
    }
}

void Reply::start() {
    if (!request_.url.isValid() || !isWebScheme(request_.url) || request_.url.host().isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            Result result;
            result.end = Result::End::Unsupported;
            result.code = QNetworkReply::ProtocolUnknownError;
            result.message = describe(result.end, request_);
            finish(result);
        });
        return;
    }
    if (stream::serves(request_)) {
        startStream();
        return;
    }
    at_ = request_.url;
    QNetworkRequest request(request_.url);
    for (const auto& [name, value] : std::as_const(request_.headers))
        request.setRawHeader(name, value);
    if (!request_.reuseConnection) request.setRawHeader("Connection", "close");
    // No cookies are kept between requests, and nothing is cached.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         request_.redirects == Redirects::Follow
                             ? QNetworkRequest::UserVerifiedRedirectPolicy
                             : QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(request_.stallMs);

    const QByteArray& verb = request_.method;
    QNetworkAccessManager* m = manager();
    if (verb == "GET")
        reply_ = m->get(request);
    else if (verb == "POST")
        reply_ = m->post(request, request_.body);
    else if (verb == "PUT")
        reply_ = m->put(request, request_.body);
    else if (verb == "DELETE")
        reply_ = m->deleteResource(request);
    else if (verb == "HEAD")
        reply_ = m->head(request);
    else
        reply_ = m->sendCustomRequest(request, verb, request_.body);
    // The reply goes with this object.
    reply_->setParent(this);
    if (request_.readBufferBytes > 0) reply_->setReadBufferSize(request_.readBufferBytes);

    connect(reply_, &QNetworkReply::metaDataChanged, this, &Reply::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &Reply::onReadyRead);
    connect(reply_, &QNetworkReply::redirected, this, &Reply::onRedirected);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        const InSignal in(inSignal_);
        if (!ended_) emit progress(got, total);
    });
    connect(reply_, &QNetworkReply::finished, this, &Reply::onFinished);
    startDeadline();
}

void Reply::startDeadline() {
    if (request_.deadlineMs <= 0) return;
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        Result result;
        result.end = Result::End::Deadline;
        endWith(result);
    });
    deadline_->start(request_.deadlineMs);
}

void Reply::startStream() {
    stream_ = new stream::Exchange(request_, this);
    connect(stream_, &stream::Exchange::head, this, [this] {
        if (ended_ || headersSeen_) return;
        headersSeen_ = true;
        if (request_.maxBytes >= 0 && contentLength() > request_.maxBytes) {
            Result result;
            result.end = Result::End::TooLarge;
            endWith(result);
            return;
        }
        emit headers();
    });
    connect(stream_, &stream::Exchange::data, this, [this](const QByteArray& bytes) {
        if (!ended_) take(bytes);
    });
    connect(stream_, &stream::Exchange::progress, this, [this](qint64 got, qint64 total) {
        if (!ended_) emit progress(got, total);
    });
    connect(stream_, &stream::Exchange::ended, this, [this](Result result) {
        if (result.message.isEmpty()) result.message = describe(result.end, request_);
        finish(result);
    });
    startDeadline();
    stream_->start();
}

int Reply::status() const {
    if (stream_) return stream_->status();
    if (!reply_) return 0;
    return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray Reply::rawHeader(const QByteArray& name) const {
    if (stream_) return stream_->rawHeader(name);
    return reply_ ? reply_->rawHeader(name) : QByteArray();
}

qint64 Reply::contentLength() const {
    if (stream_) return stream_->contentLength();
    if (!reply_) return -1;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

bool Reply::isFollowedRedirect() const {
    return request_.redirects == Redirects::Follow && isRedirectStatus(status()) &&
           reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

void Reply::onMetaData() {
    const InSignal in(inSignal_);
    if (ended_ || headersSeen_ || status() <= 0 || isFollowedRedirect()) return;
    headersSeen_ = true;
    if (request_.maxBytes >= 0 && contentLength() > request_.maxBytes) {
        Result result;
        result.end = Result::End::TooLarge;
        endWith(result);
        return;
    }
    emit headers();
}

void Reply::onReadyRead() {
    const InSignal in(inSignal_);
    if (ended_ || isFollowedRedirect()) return;
    if (!headersSeen_) onMetaData();
    readAvailable();
}

bool Reply::readAvailable() {
    const QPointer<Reply> alive(this);
    while (!ended_ && reply_ && reply_->bytesAvailable() > 0) {
        // What is there, up to the buffer's size: a read of the buffer's size would
        // allocate all of it for a few bytes.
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

void Reply::onRedirected(const QUrl& target) {
    const InSignal in(inSignal_);
    if (ended_) return;
    if (!isWebScheme(target)) {
        Result result;
        result.end = Result::End::Unsupported;
        result.code = QNetworkReply::ProtocolUnknownError;
        endWith(result);
        return;
    }
    // The address this hop went to: Qt's reply already names the target here.
    if (at_.scheme().toLower() == QLatin1String("https") &&
        target.scheme().toLower() == QLatin1String("http")) {
        Result result;
        result.end = Result::End::Network;
        result.code = QNetworkReply::InsecureRedirectError;
        result.message = netError::describe(result.code, 0);
        endWith(result);
        return;
    }
    at_ = target;
    emit reply_->redirectAllowed();
}

void Reply::onFinished() {
    const InSignal in(inSignal_);
    if (ended_) return;
    const QNetworkReply::NetworkError error = reply_->error();
    if (!isTransportFailure(error) && !isFollowedRedirect() && !readAvailable()) return;

    Result result;
    result.code = error;
    result.status = status();
    if (error != QNetworkReply::NoError) result.detail = reply_->errorString();
    if (error == QNetworkReply::OperationCanceledError) {
        // Every abort of this client's own ends the reply first: Qt's transfer time-out
        // did this one.
        result.end = Result::End::Stalled;
    } else if (error == QNetworkReply::ProtocolUnknownError &&
               !reply_->rawHeader("Location").isEmpty() &&
               !isWebScheme(
                   reply_->url().resolved(QUrl::fromEncoded(reply_->rawHeader("Location"))))) {
        // Qt itself refuses to follow a redirect to another scheme.
        result.end = Result::End::Unsupported;
    } else if (isTransportFailure(error)) {
        result.end = Result::End::Network;
    } else if (error != QNetworkReply::NoError || result.status < 200 || result.status > 299) {
        result.end = Result::End::Http;
    } else {
        result.end = Result::End::Ok;
    }
    if (result.end == Result::End::Network || result.end == Result::End::Http ||
        result.end == Result::End::Unsupported) {
        result.message = netError::describe(reply_);
        // Qt reports no error for a reply that is not HTTP at all (status 0).
        if (result.message.isEmpty()) result.message = QStringLiteral("服务器的回复无法识别");
    } else {
        result.message = describe(result.end, request_);
    }
    finish(result);
}

void Reply::endWith(Result result) {
    if (ended_) return;
    result.status = status();
    if (stream_) stream_->abort();
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        if (result.detail.isEmpty() && reply_->error() != QNetworkReply::NoError)
            result.detail = reply_->errorString();
        // Inside one of the reply's own signals the abort waits until the signal is over.
        if (inSignal_ > 0)
            QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
        else
            reply_->abort();
    }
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
    if (reply_) disconnect(reply_, nullptr, this, nullptr);
    if (stream_) disconnect(stream_, nullptr, this, nullptr);
    result.received = received_;
    result.contentLength = contentLength();
    if (!request_.streaming) result.body = std::exchange(body_, {});
    deleteLater();
    emit finished(result);
}

}  // namespace net
