/*
 * Sends streaming GET requests over sockets of its own and hands the reply's body to listeners as
 * it arrives, with a pool of idle connections behind it. serves() tells whether a request can go
 * this way. An Exchange then goes through open and sendRequest, and consume reads what arrives,
 * passing it to parseHead until the head is complete and to takeBody after that. bodyEnded pools
 * or drops the connection, then follows a redirect or builds the result, which finishWith emits
 * once. Receivers may abort or delete the exchange inside a signal, so the parsing methods return
 * false when their caller must stop.
 */
#include "core/net/httpStream.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "core/app/Global.h"
#include "core/net/httpRules.h"
#include "core/net/netError.h"

namespace net::stream {
namespace {

// How much is read from the socket at once, and the largest piece handed out.
constexpr qint64 kPieceBytes = 1 << 20;
// A status line and headers longer than this are not a reply of this client's.
constexpr qsizetype kMaxHeadBytes = 256 * 1024;
// Compared with the headers already stored before each further line is taken, so a head with 300
// headers passes and one with 301 fails at its closing blank line. Folded continuation lines add
// nothing to the count.
constexpr int kMaxHeaderLines = 300;
// A read while the reply's head arrives.
constexpr qint64 kHeadRead = 16 * 1024;
// Kept connections: per scheme, host and port, in all, and how long one waits unused.
constexpr int kIdlePerServer = 8;
// Counts the idle connections of all servers together; keep() drops the oldest of them once a new
// one makes 33.
constexpr int kIdleInAll = 32;
constexpr qint64 kIdleMs = 30000;
// The timer only runs while something is kept. With this step an unused connection goes roughly 30
// to 35 seconds after it was put away.
constexpr int kSweepMs = 5000;
// Progress is reported at most this often, as the access manager does.
constexpr qint64 kProgressMs = 100;

// What unbuffered reads read into (all on the interface thread, one at a time).
QByteArray& scratchBuffer() {
    static QByteArray buffer;
    return buffer;
}

// The access manager's error for an HTTP status it does not take as success.
QNetworkReply::NetworkError errorOfStatus(int status) {
    // Redirects and 304 count as no error here; bodyEnded separately checks that the status lies
    // in 200-299 before it reports success.
    if (status < 400) return QNetworkReply::NoError;
    switch (status) {
        case 400:
        case 418:
            return QNetworkReply::ProtocolInvalidOperationError;
        case 401:
            return QNetworkReply::AuthenticationRequiredError;
        case 403:
            return QNetworkReply::ContentAccessDenied;
        case 404:
            return QNetworkReply::ContentNotFoundError;
        case 405:
            return QNetworkReply::ContentOperationNotPermittedError;
        case 407:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case 409:
            return QNetworkReply::ContentConflictError;
        case 410:
            return QNetworkReply::ContentGoneError;
        case 500:
            return QNetworkReply::InternalServerError;
        case 501:
            return QNetworkReply::OperationNotImplementedError;
        case 503:
            return QNetworkReply::ServiceUnavailableError;
        default:
            // Codes without a case of their own fall into two groups: 502 becomes
            // UnknownServerError, 429 becomes UnknownContentError.
            return status > 500 ? QNetworkReply::UnknownServerError
                                : QNetworkReply::UnknownContentError;
    }
}

using rules::isRedirectStatus;
using rules::isTransportFailure;
using rules::isWebScheme;

// Socket errors without a case become UnknownNetworkError, which isTransportFailure still counts
// as a transport failure.
QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::RemoteHostClosedError:
            return QNetworkReply::RemoteHostClosedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return QNetworkReply::SslHandshakeFailedError;
        default:
            return QNetworkReply::UnknownNetworkError;
    }
}

// The access manager's default languages, sent the same way.
QByteArray acceptLanguage() {
    // A system locale "de_DE" gives "de-DE, en,*", "en_US" gives "en-US, *", and the plain "C"
    // locale gives "en,*".
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == QLatin1String("C")) return "en,*";
    if (locale.startsWith(QLatin1String("en-"))) return locale.toLatin1() + ", *";
    return locale.toLatin1() + ", en,*";
}

// Whether the caller's own "Connection" header asks for the connection to end.
bool asksToClose(const Request& request) {
    // A search within the value, since the header may list several options: "keep-alive, Close"
    // counts as well.
    for (const auto& [name, value] : request.headers)
        if (name.trimmed().compare("connection", Qt::CaseInsensitive) == 0 &&
            value.toLower().contains("close"))
            return true;
    return false;
}

QString keyOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme + u'|' + url.host().toLower() + u'|' +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// Owns the kept connections and the sockets being let go; a child of the application,
// so whatever is left goes with it.
class Pool : public QObject {
public:
    // One waiting connection. The pointer turns null if the socket is deleted elsewhere, so users
    // of the list check it; `since` is the time it was put away, which sweep() compares with
    // kIdleMs.
    struct Idle {
        QString key;
        QPointer<QAbstractSocket> socket;
        qint64 since = 0;
    };

    // The sweep timer is only set up here; keep() starts it with the first idle connection.
    Pool() : QObject(QCoreApplication::instance()) {
        sweep_.setInterval(kSweepMs);
        connect(&sweep_, &QTimer::timeout, this, [this] { sweep(); });
    }

    // The pool, made at its first use (not while the application ends).
    static Pool* instance() {
        // A reference to the stored pointer, so the assignment below is seen by later callers.
        // During shutdown the result can be null, which open, bodyEnded and letGo each handle.
        QPointer<Pool>& pool = slot();
        if (!pool && QCoreApplication::instance() && !QCoreApplication::closingDown())
            pool = new Pool;
        return pool;
    }
    // The pool if there is one.
    static Pool* existing() { return slot(); }

    // A kept connection to `key` that is still open, or none.
    QAbstractSocket* take(const QString& key) {
        // Entries are appended and sweep() keeps their order, so the first match is the one that
        // has waited longest.
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->key != key) continue;
            QAbstractSocket* socket = it->socket;
            idle_.erase(it);
            // Erasing has invalidated the iterator, so the search starts anew instead of going on.
            // Each round removes an entry, which bounds the recursion by the list's length.
            if (!socket) return take(key);
            // Removes the drop handlers set by keep(); otherwise the first bytes of the next reply
            // would make the pool close the connection. The socket stays the pool's child until
            // Exchange::attach takes it over.
            disconnect(socket, nullptr, this, nullptr);
            // Waiting bytes belong to no request of ours and would be read as the start of the
            // next reply, so such a connection is not used again.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
                return socket;
            dispose(socket);
            return take(key);
        }
        return nullptr;
    }

    // Takes ownership of an idle socket. The caller must have removed its own signal connections
    // first, as the socket may now outlive the caller.
    void keep(const QString& key, QAbstractSocket* socket) {
        socket->setParent(this);
        const QPointer<QAbstractSocket> guard(socket);
        // Takes the entry out of the list before closing the socket, so take() cannot hand out a
        // connection that is on its way out. The guard covers a socket deleted in the meantime.
        const auto drop = [this, guard] {
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->socket == guard) {
                    idle_.erase(it);
                    break;
                }
            }
            if (guard) dispose(guard);
        };
        // Bytes on an idle connection, or its end: it serves nothing more.
        connect(socket, &QAbstractSocket::readyRead, this, drop);
        connect(socket, &QAbstractSocket::disconnected, this, drop);
        connect(socket, &QAbstractSocket::errorOccurred, this, drop);
        idle_.push_back({key, socket, global::currentTimeMs()});
        const auto count = std::count_if(idle_.begin(), idle_.end(),
                                         [&key](const Idle& i) { return i.key == key; });
        // Checked after adding, so the new connection counts too. The ninth for one server drops
        // that server's oldest. With 33 in all, the condition below holds for the very first
        // entry, so the oldest of any server goes.
        if (count > kIdlePerServer || int(idle_.size()) > kIdleInAll) {
            auto oldest = std::find_if(idle_.begin(), idle_.end(), [&key, this](const Idle& i) {
                return i.key == key || int(idle_.size()) > kIdleInAll;
            });
            const QPointer<QAbstractSocket> old = oldest->socket;
            idle_.erase(oldest);
            if (old) dispose(old);
        }
        if (!sweep_.isActive()) sweep_.start();
    }

    // The list is emptied by the swap before any socket is closed, so nothing that runs during the
    // closing finds or changes a half-processed list.
    void closeAll() {
        std::vector<Idle> all;
        all.swap(idle_);
        for (const Idle& i : all)
            if (i.socket) dispose(i.socket);
        sweep_.stop();
    }

    int count() const { return int(idle_.size()); }

    // Closes a socket this client no longer uses; deleted later, as it may be the
    // sender of the signal being handled.
    void dispose(QAbstractSocket* socket) {
        // Before abort(), which can emit disconnected and would otherwise run the drop handler for
        // a socket already being closed.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // The socket may still be a child of an Exchange that is being destroyed; under the pool
        // it survives until its deferred deletion.
        socket->setParent(this);
        socket->deleteLater();
    }

private:
    // Holds a guarded pointer, so it reads null once the application has deleted the pool, instead
    // of pointing at freed memory.
    static QPointer<Pool>& slot() {
        static QPointer<Pool> pool;
        return pool;
    }

    // Sorts the entries into those that stay and those that waited 30 seconds or longer, installs
    // the new list, and only then closes the old sockets. Entries whose socket is already gone
    // fall out on the way.
    void sweep() {
        const qint64 now = global::currentTimeMs();
        std::vector<Idle> keep;
        std::vector<QPointer<QAbstractSocket>> old;
        for (Idle& i : idle_) {
            if (!i.socket) continue;
            if (now - i.since >= kIdleMs)
                old.push_back(i.socket);
            else
                keep.push_back(std::move(i));
        }
        idle_.swap(keep);
        for (const auto& socket : old)
            if (socket) dispose(socket);
        if (idle_.empty()) sweep_.stop();
    }

    std::vector<Idle> idle_;
    QTimer sweep_;
};

// Closes a socket of an exchange: at once when no signal of it is being handled, else
// later (by the pool, or on its own when there is no pool any more).
void letGo(QAbstractSocket* socket, bool inSignal) {
    // With a pool, deletion is deferred whatever `inSignal` says; the flag matters only without
    // one, where deleting the sender inside its own signal would leave Qt running in a destroyed
    // object.
    if (!socket) return;
    if (Pool* pool = Pool::instance()) {
        pool->dispose(socket);
        return;
    }
    socket->disconnect();
    socket->abort();
    if (inSignal)
        socket->deleteLater();
    else
        delete socket;
}

}  // namespace

// Tells whether this transport can carry the request; a false answer means the request needs the
// access manager. The checks mirror what Exchange is built for: a GET, a body passed on undecoded,
// and a direct connection.
bool serves(const Request& request) {
    if (!request.streaming || request.method != "GET") return false;
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !isWebScheme(scheme) || url.host().isEmpty()) return false;
    // Credentials in the address: the access manager answers the server's challenge.
    if (!url.userInfo().isEmpty()) return false;
    // Only a request for the bytes as they are: without that the access manager asks for
    // a compressed body and decodes it, which this transport does not.
    const bool identity =
        std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
            return header.first.trimmed().compare("accept-encoding", Qt::CaseInsensitive) == 0 &&
                   header.second.trimmed().compare("identity", Qt::CaseInsensitive) == 0;
        });
    if (!identity) return false;
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    // Exchange sets NoProxy on its sockets, so a request whose first choice is a proxy would go
    // past it if accepted here.
    if (!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy) return false;
    if (scheme == QLatin1String("https") && !QSslSocket::supportsSsl()) return false;
    return QCoreApplication::instance() && !QCoreApplication::closingDown();
}

// Asks for the existing pool only, so that closing does not create one. Exchanges under way are
// unaffected, since their sockets are not in the idle list.
void closeIdle() {
    if (Pool* pool = Pool::existing()) pool->closeAll();
}

int idleCount() {
    Pool* pool = Pool::existing();
    return pool ? pool->count() : 0;
}

// The timer is single-shot and restarted with each sign of activity, so it measures silence, not
// the length of the whole exchange. It is started only when stallMs is above zero; with 0 an
// exchange waits without limit.
Exchange::Exchange(const Request& request, QObject* parent)
    : QObject(parent), request_(request), url_(request.url) {
    stall_ = new QTimer(this);
    stall_->setSingleShot(true);
    connect(stall_, &QTimer::timeout, this, &Exchange::onStall);
}

// Cuts the socket's signals and hands it to letGo before the base class deletes the children, so
// the socket is not destroyed from within a signal it may be emitting.
Exchange::~Exchange() {
    detach();
}

void Exchange::start() {
    open(false);
}

// Ends the exchange without emitting ended. The state is set first, so that loops further up the
// call stack, if a receiver called this from a signal, see Done and stop.
void Exchange::abort() {
    if (state_ == State::Done) return;
    state_ = State::Done;
    stall_->stop();
    detach();
}

// Joins repeated headers with ", ". This also catches contradictory lengths: two Content-Length
// lines of 5 give "5, 5", which headEnded cannot parse as a number and rejects.
QByteArray Exchange::rawHeader(const QByteArray& name) const {
    QByteArray value;
    for (const auto& [key, text] : headers_) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!value.isEmpty()) value += ", ";
        value += text;
    }
    return value;
}

// Starts a request to url_, on a kept connection unless `fresh` is set or none fits. It serves the
// first request, each redirect and the retry; sendRequest clears the reply state for all of them.
void Exchange::open(bool fresh) {
    const QString key = keyOf(url_);
    Pool* pool = Pool::instance();
    QAbstractSocket* socket = fresh || !pool ? nullptr : pool->take(key);
    reused_ = socket != nullptr;
    if (socket) {
        // A kept socket was opened by an earlier exchange, so how it has to be read is taken from
        // the socket itself.
        unbuffered_ = socket->openMode().testFlag(QIODevice::Unbuffered);
        attach(socket);
        // Already connected, so no connected or encrypted signal will come to trigger this.
        sendRequest();
        return;
    }
    const bool secure = url_.scheme().toLower() == QLatin1String("https");
    QAbstractSocket* made = secure ? static_cast<QAbstractSocket*>(new QSslSocket(this))
                                   : static_cast<QAbstractSocket*>(new QTcpSocket(this));
    made->setProxy(QNetworkProxy::NoProxy);
    // A plain connection is read without the socket's own buffer (TLS needs one).
    unbuffered_ = !secure;
    attach(made);
    state_ = State::Connecting;
    // Covers name lookup, connecting and the TLS handshake, as sendRequest starts the timer again
    // only afterwards.
    if (request_.stallMs > 0) stall_->start(request_.stallMs);
    const quint16 port = quint16(url_.port(secure ? 443 : 80));
    if (secure) {
        auto* ssl = static_cast<QSslSocket*>(made);
        // Waits for encrypted, not connected: before the handshake is done the request would not
        // be protected.
        connect(ssl, &QSslSocket::encrypted, this, &Exchange::sendRequest);
        ssl->connectToHostEncrypted(url_.host(), port);
    } else {
        connect(made, &QAbstractSocket::connected, this, &Exchange::sendRequest);
        made->connectToHost(url_.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

// Makes the exchange the socket's owner and listener. Both errorOccurred and disconnected lead to
// onSocketError; whichever settles the matter detaches the socket, so the other no longer arrives.
void Exchange::attach(QAbstractSocket* socket) {
    socket_ = socket;
    socket->setParent(this);
    // (Unbuffered, the socket holds nothing: what is read is handed out at once.)
    if (request_.readBufferBytes > 0) socket->setReadBufferSize(request_.readBufferBytes);
    connect(socket, &QAbstractSocket::readyRead, this, &Exchange::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &Exchange::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &Exchange::onSocketError);
    connect(socket, &QAbstractSocket::bytesWritten, this, [this] {
        if (request_.stallMs > 0 && state_ != State::Done) stall_->start(request_.stallMs);
    });
}

void Exchange::detach() {
    QAbstractSocket* socket = socket_;
    // Cleared before letting go, so that code run in between finds no socket, and a second call
    // does nothing.
    socket_ = nullptr;
    if (socket) {
        // abort() in letGo can emit disconnected, which would enter onSocketError for a connection
        // given up on purpose.
        disconnect(socket, nullptr, this, nullptr);
        letGo(socket, inSignal_ > 0);
    }
}

// Writes the request, called by the connected or encrypted signal or straight from open() for a
// kept connection. Everything known of a previous reply is reset first, because a redirect or
// retry runs in the same object; received_ and redirectsLeft_ carry on across them.
void Exchange::sendRequest() {
    if (!socket_ || state_ == State::Done) return;
    if (!reused_) {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    }
    state_ = State::Status;
    buffer_.clear();
    anyByte_ = false;
    status_ = 0;
    headStatus_ = 0;
    http10_ = false;
    serverCloses_ = false;
    headers_.clear();
    contentLength_ = -1;
    headBytes_ = 0;

    const bool secure = url_.scheme().toLower() == QLatin1String("https");
    QByteArray target =
        url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    // A colon at this point means an IPv6 literal; without brackets its last group could be taken
    // for a port.
    if (host.contains(':')) host = '[' + host + ']';
    const int port = url_.port();
    if (port != -1 && port != (secure ? 443 : 80)) host += ':' + QByteArray::number(port);

    const auto named = [this](const char* name) {
        return std::any_of(request_.headers.begin(), request_.headers.end(), [name](const auto& h) {
            return h.first.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    QByteArray text = "GET " + target + " HTTP/1.1\r\n";
    if (!named("host")) text += "Host: " + host + "\r\n";
    for (const auto& [name, value] : std::as_const(request_.headers)) {
        // The caller's Connection header is not copied, since exactly one is written below; its
        // wish to close has been read by asksToClose.
        if (name.trimmed().compare("connection", Qt::CaseInsensitive) == 0) continue;
        text += name + ": " + value + "\r\n";
    }
    const bool close = !request_.reuseConnection || asksToClose(request_);
    text += close ? QByteArray("Connection: close\r\n") : QByteArray("Connection: Keep-Alive\r\n");
    if (!named("accept-language")) text += "Accept-Language: " + acceptLanguage() + "\r\n";
    if (!named("user-agent")) text += "User-Agent: Mozilla/5.0\r\n";
    text += "\r\n";
    // A connection we asked to have closed must not reach the pool, even if the server's reply
    // says nothing about closing.
    serverCloses_ = close;
    socket_->write(text);
    // Out now, not on a later turn of the event loop: a request cancelled right after
    // it was sent has reached the server, as one the access manager's thread sent.
    socket_->flush();
    if (request_.stallMs > 0) stall_->start(request_.stallMs);
}

void Exchange::onReadyRead() {
    const QPointer<Exchange> alive(this);
    // Tells letGo that the socket is the sender of a running signal. It is a count, so nested
    // handlers do not clear it early, and it is touched afterwards only if the exchange still
    // exists.
    ++inSignal_;
    consume();
    if (alive) --inSignal_;
}

// Reads and processes until the socket has nothing more for now. True means the exchange is alive
// and unfinished; false means it ended, was deleted, or was continued on another connection, and
// the caller must leave it alone. While connecting, the loop is skipped and the answer is true,
// which lets onSocketError report a failed connection.
bool Exchange::consume() {
    const QPointer<Exchange> alive(this);
    while (alive && socket_ && state_ != State::Done && state_ != State::Connecting) {
        qint64 want = request_.readBufferBytes > 0 ? std::min(kPieceBytes, request_.readBufferBytes)
                                                   : kPieceBytes;
        // With 100 bytes of the body left, at most 100 are asked for, so the read does not run
        // into what follows the body.
        if (state_ == State::Body && body_ == Body::Length) want = std::min(want, left_);
        // The head in small reads: the body's bytes after it are not copied about.
        if (state_ == State::Status || state_ == State::Headers) want = std::min(want, kHeadRead);
        QByteArray bytes;
        bool drained = false;
        if (unbuffered_) {
            // Straight from the system into the one buffer of every exchange, used again
            // once the receivers let go of it: no copy in the socket's own buffer, no
            // fresh pages per read.
            if (socket_->state() != QAbstractSocket::ConnectedState) {
                connectionLost(socket_->error(), socket_->errorString());
                return false;
            }
            QByteArray& scratch = scratchBuffer();
            // Shared means a receiver still holds an earlier piece; a new buffer leaves those
            // bytes untouched and avoids the copy that data() would make. Otherwise the memory is
            // used again, with its capacity unaffected by the shrinking further down.
            if (!scratch.isDetached() || scratch.capacity() < want)
                scratch = QByteArray(want, Qt::Uninitialized);
            else
                scratch.resize(want);
            const qint64 got = socket_->read(scratch.data(), want);
            if (got < 0) {  // the server closed the connection, or it failed
                connectionLost(socket_->error(), socket_->errorString());
                return false;
            }
            if (got == 0) break;
            // Less than asked: the system holds nothing more now (a read would only say
            // so); the socket tells when more comes.
            drained = got < want;
            scratch.resize(got);
            bytes = scratch;
        } else {
            const qint64 available = socket_->bytesAvailable();
            if (available <= 0) break;
            bytes = socket_->read(std::min(want, available));
            if (bytes.isEmpty()) break;
        }
        // Any received byte counts as activity, including those of the head and of a redirect's
        // discarded body.
        if (request_.stallMs > 0) stall_->start(request_.stallMs);
        anyByte_ = true;
        if (state_ == State::Status || state_ == State::Headers) {
            buffer_ += bytes;
            if (!parseHead()) return false;
            // Body bytes that came along with the head. buffer_ must be empty before takeBody
            // runs, because the chunk parser puts its contents in front of the next line and would
            // see the same bytes twice.
            if (state_ == State::Body && !buffer_.isEmpty()) {
                if (!takeBody(std::exchange(buffer_, {}))) return false;
            }
        } else if (state_ == State::Body) {
            if (!takeBody(std::move(bytes))) return false;
        }
        if (drained) break;
    }
    return alive && state_ != State::Done;
}

// Consumes the complete lines in buffer_. For "HTTP/1.1 200 OK\r\nContent-Le" it takes the status
// line and leaves "Content-Le" for the next read. True means more bytes are needed or the body
// begins; false means the exchange has ended or moved on.
bool Exchange::parseHead() {
    // Lines are read from `at` on; what follows the last one read stays in buffer_.
    qsizetype at = 0;
    const auto keepRest = [this, &at] {
        if (at > 0) buffer_.remove(0, at);
        at = 0;
    };
    while (state_ == State::Status || state_ == State::Headers) {
        const qsizetype end = buffer_.indexOf('\n', at);
        if (end < 0) {
            // Counts the unfinished line as well, so a line that never ends cannot grow buffer_
            // without limit. headBytes_ is reset only per request, so interim replies use up the
            // same allowance.
            if (headBytes_ + buffer_.size() - at > kMaxHeadBytes) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("reply head too long"));
                return false;
            }
            keepRest();
            return true;
        }
        QByteArray line = buffer_.mid(at, end - at);
        headBytes_ += end + 1 - at;
        at = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (headBytes_ > kMaxHeadBytes || headers_.size() > kMaxHeaderLines) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("reply head too long"));
            return false;
        }
        if (state_ == State::Status) {
            // "HTTP/1.1 200 OK"
            const QList<QByteArray> parts = line.split(' ');
            bool number = false;
            const int code = parts.size() >= 2 ? parts[1].toInt(&number) : 0;
            if (!line.startsWith("HTTP/1.") || !number || code < 100 || code > 999) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("not an HTTP reply"));
                return false;
            }
            headStatus_ = code;
            http10_ = line.startsWith("HTTP/1.0");
            // Drops the headers of an interim reply, which must not mix with those of the final
            // one.
            headers_.clear();
            state_ = State::Headers;
            continue;
        }
        if (line.isEmpty()) {
            // Must come before headEnded: that emits head(), whose receiver may delete the
            // exchange, and consume() expects buffer_ to begin with the body. After an interim
            // reply the loop goes on with the next status line in the same buffer.
            keepRest();
            if (!headEnded()) return false;
            continue;
        }
        // An old-style folded header: "X: a" followed by a line "\tb" becomes the value "a b".
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers_.isEmpty()) {
            headers_.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Also rejects an empty name, where the colon is the first character.
        if (colon <= 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("malformed header line"));
            return false;
        }
        headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

// Decides from the complete head how the body is delimited and whether to redirect. True lets
// reading go on; false means a failure, a receiver that stopped the exchange, or a reply already
// finished for want of a body.
bool Exchange::headEnded() {
    if (headStatus_ >= 100 && headStatus_ < 200) {
        // After a switch the bytes would no longer be HTTP, so waiting for a final reply makes no
        // sense.
        if (headStatus_ == 101) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("unexpected protocol switch"));
            return false;
        }
        state_ = State::Status;  // an interim reply: the real one follows
        return true;
    }
    status_ = headStatus_;
    // An HTTP/1.0 connection is treated as ending after this reply, whatever its headers say.
    if (http10_ || rawHeader("Connection").toLower().contains("close")) serverCloses_ = true;
    contentLength_ = -1;
    const QByteArray length = rawHeader("Content-Length");
    if (!length.isEmpty()) {
        bool number = false;
        contentLength_ = length.trimmed().toLongLong(&number);
        if (!number || contentLength_ < 0) {
            contentLength_ = -1;
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("invalid Content-Length"));
            return false;
        }
    }
    // The order matters: 204 and 304 have no body even if a length is given, and chunked coding
    // outranks Content-Length. With neither, only the end of the connection marks the end of the
    // body.
    if (status_ == 204 || status_ == 304)
        body_ = Body::None;
    else if (rawHeader("Transfer-Encoding").toLower().contains("chunked"))
        body_ = Body::Chunked;
    else if (contentLength_ >= 0)
        body_ = Body::Length;
    else
        body_ = Body::UntilClose;
    chunk_ = Chunk::Size;
    // For a chunked body this is the rest of the current chunk and is set by each size line.
    left_ = body_ == Body::Length ? contentLength_ : 0;
    state_ = State::Body;

    redirecting_ = false;
    if (request_.redirects == Redirects::Follow && isRedirectStatus(status_) &&
        !rawHeader("Location").isEmpty()) {
        const QUrl target = url_.resolved(QUrl::fromEncoded(rawHeader("Location").trimmed()));
        const QString scheme = target.scheme().toLower();
        Result result;
        result.status = status_;
        if (!isWebScheme(scheme) || target.host().isEmpty()) {
            result.end = Result::End::Unsupported;
            result.code = QNetworkReply::ProtocolUnknownError;
            finishWith(result);
            return false;
        }
        // Following would move an encrypted request to plain text. The opposite step, from http to
        // https, is allowed.
        if (url_.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
            result.end = Result::End::Network;
            result.code = QNetworkReply::InsecureRedirectError;
            result.message = netError::describe(result.code, 0);
            finishWith(result);
            return false;
        }
        // Checked here but counted down in bodyEnded, so only redirects really followed use up the
        // allowance.
        if (redirectsLeft_ <= 0) {
            result.end = Result::End::Network;
            result.code = QNetworkReply::TooManyRedirectsError;
            result.message = netError::describe(result.code, 0);
            finishWith(result);
            return false;
        }
        // The redirect's own body is read and dropped: the connection may serve again.
        redirecting_ = true;
        redirectTo_ = target;
    } else {
        // A redirect being followed does not come this way, so receivers see the head of the final
        // reply only.
        const QPointer<Exchange> alive(this);
        emit head();
        if (!alive || state_ == State::Done) return false;
    }
    // No body byte will come to set off the end, so it is done here. False even when a redirect
    // continues, because the state then belongs to the next request.
    if (body_ == Body::None || (body_ == Body::Length && left_ == 0)) {
        bodyEnded();
        return false;
    }
    return true;
}

// Takes the next bytes of the body, cut anywhere. False means the body is complete or the exchange
// was stopped, and no member may be relied on afterwards.
bool Exchange::takeBody(QByteArray bytes) {
    if (body_ == Body::Length) {
        // Possible when the body came along with the head: with Content-Length 5 and "helloXY",
        // "hello" is delivered and the connection is not kept.
        if (bytes.size() > left_) {
            bytes.truncate(qsizetype(left_));  // bytes past the body: the connection is spoilt
            serverCloses_ = true;
        }
        left_ -= bytes.size();
        if (!deliver(bytes)) return false;
        if (left_ <= 0) {
            bodyEnded();
            return false;
        }
        return true;
    }
    if (body_ == Body::UntilClose) return deliver(bytes);

    // Chunked: "SIZE[;extension]\r\n" DATA "\r\n" ... "0\r\n" trailers "\r\n".
    qsizetype at = 0;
    // "4\r\nWiki\r\n0\r\n\r\n" passes through Size (left_ = 4), Data ("Wiki"), DataEnd (the empty
    // line), Size again (0) and Trailer, whose empty line ends the body.
    while (at < bytes.size()) {
        if (chunk_ == Chunk::Data) {
            const qsizetype take = qsizetype(std::min<qint64>(left_, bytes.size() - at));
            // Passes the array on as it is when the whole piece is chunk data, which saves a copy.
            const bool whole = at == 0 && take == bytes.size();
            if (!deliver(whole ? bytes : bytes.mid(at, take))) return false;
            at += take;
            left_ -= take;
            if (left_ == 0) chunk_ = Chunk::DataEnd;
            continue;
        }
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            // A line cut between two reads waits here: "1" now and "a\r\n" next become "1a", a
            // chunk of 26 bytes. The limit keeps an endless line from filling memory.
            buffer_ += bytes.mid(at);
            if (buffer_.size() > 4096) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("malformed chunk"));
                return false;
            }
            return true;
        }
        QByteArray line = buffer_ + bytes.mid(at, end - at);
        buffer_.clear();
        at = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (chunk_ == Chunk::DataEnd) {
            if (!line.isEmpty()) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("malformed chunk"));
                return false;
            }
            chunk_ = Chunk::Size;
        } else if (chunk_ == Chunk::Size) {
            const qsizetype semicolon = line.indexOf(';');
            bool number = false;
            // The size is hexadecimal and any extension after the semicolon is ignored, so
            // "1a;x=y" means 26.
            const qint64 size =
                (semicolon >= 0 ? line.left(semicolon) : line).trimmed().toLongLong(&number, 16);
            if (!number || size < 0) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("malformed chunk size"));
                return false;
            }
            left_ = size;
            chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
        } else if (line.isEmpty()) {                      // the end of the trailers
            if (at < bytes.size()) serverCloses_ = true;  // bytes nobody asked for
            bodyEnded();
            return false;
        }
    }
    return true;
}

// Hands a piece to the receivers. A redirect's body is swallowed and not counted in received_.
// False means a receiver deleted or aborted the exchange during one of the signals.
bool Exchange::deliver(const QByteArray& bytes) {
    if (redirecting_ || bytes.isEmpty()) return true;
    const QPointer<Exchange> alive(this);
    received_ += bytes.size();
    emit data(bytes);
    if (!alive || state_ == State::Done) return false;
    emitProgress(false);
    return alive && state_ != State::Done;
}

// Called once a reply is complete. The connection is settled before anything else, so a redirect
// to the same server can pick up the one just kept.
void Exchange::bodyEnded() {
    stall_->stop();
    QAbstractSocket* socket = socket_;
    Pool* pool = Pool::instance();
    // A connection is kept only if both sides leave it open, the body had a definite end, and
    // nothing is left unread that would be mistaken for the next reply.
    const bool keep = pool && socket && !serverCloses_ && body_ != Body::UntilClose &&
                      socket->state() == QAbstractSocket::ConnectedState &&
                      socket->bytesAvailable() == 0;
    if (keep) {
        // Cleared so that the later detach() does not close a socket the pool now owns.
        socket_ = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        // The key is built from url_, so this has to come before url_ changes to the redirect's
        // target.
        pool->keep(keyOf(url_), socket);
    } else {
        detach();
    }
    if (redirecting_) {
        redirecting_ = false;
        --redirectsLeft_;
        url_ = redirectTo_;
        // The retry on a fresh connection is granted per request, so each redirect target has its
        // own.
        retried_ = false;
        state_ = State::Idle;
        // On a later turn: a kept connection for the target is picked up afresh.
        open(false);
        return;
    }
    emitProgress(true);
    Result result;
    // Examples: 404 ends as Http with ContentNotFoundError; a 302 that is not to be followed ends
    // as Http with NoError; a 301 without Location under Follow gets ProtocolUnknownError and
    // therefore ends as Network.
    result.status = status_;
    result.code = errorOfStatus(status_);
    const bool redirectWithoutTarget =
        (status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308) &&
        rawHeader("Location").isEmpty();
    if (redirectWithoutTarget && request_.redirects == Redirects::Follow)
        result.code = QNetworkReply::ProtocolUnknownError;
    if (isTransportFailure(result.code))
        result.end = Result::End::Network;
    else if (result.code != QNetworkReply::NoError || status_ < 200 || status_ > 299)
        result.end = Result::End::Http;
    else
        result.end = Result::End::Ok;
    if (result.end != Result::End::Ok) {
        result.message = redirectWithoutTarget ? QStringLiteral("服务器重定向缺少目标地址")
                                               : netError::describe(result.code, status_);
        if (result.message.isEmpty()) result.message = QStringLiteral("服务器的回复无法识别");
    }
    finishWith(result);
}

void Exchange::onSocketError() {
    if (state_ == State::Done || state_ == State::Idle || !socket_) return;
    const QPointer<Exchange> alive(this);
    ++inSignal_;
    // What arrived before the end is handled first.
    if (consume() && socket_) {
        const auto error = socket_->error();
        const QString detail = socket_->errorString();
        connectionLost(error, detail);
    }
    if (alive) --inSignal_;
}

// Decides what the end of the connection means: the regular end of a body without a length, a
// stale kept connection, or a failure. A body with a length or in chunks that stops short ends as
// a failure.
void Exchange::connectionLost(int socketError, const QString& detail) {
    if (state_ == State::Body && body_ == Body::UntilClose) {
        bodyEnded();
        return;
    }
    // A kept connection the server closed while it waited: the request is sent once
    // more on a fresh one, unless a byte of the reply came.
    if (reused_ && !anyByte_ && !retried_ && state_ == State::Status) {
        retried_ = true;
        detach();
        // Fresh, because another kept connection to the same server may have been closed in the
        // same way. retried_ prevents a second attempt.
        open(true);
        return;
    }
    fail(errorOfSocket(QAbstractSocket::SocketError(socketError)), detail);
}

// The status is 0 if the silence came before a complete head, else that of the reply whose body
// stopped coming.
void Exchange::onStall() {
    if (state_ == State::Done) return;
    Result result;
    result.end = Result::End::Stalled;
    result.status = status_;
    result.code = QNetworkReply::OperationCanceledError;
    finishWith(result);
}

// Ends with a transport error. describe() is given 0 instead of the status, as the text concerns
// the connection, while result.status still tells whether a head had arrived.
void Exchange::fail(int code, const QString& detail) {
    Result result;
    result.end = Result::End::Network;
    result.status = status_;
    result.code = QNetworkReply::NetworkError(code);
    result.detail = detail;
    result.message = netError::describe(result.code, 0);
    finishWith(result);
}

// The state check and the immediate change to Done make sure ended is emitted at most once. The
// signal comes last because its receiver may delete the exchange.
void Exchange::finishWith(net::Result result) {
    if (state_ == State::Done) return;
    state_ = State::Done;
    stall_->stop();
    detach();
    emit ended(result);
}

void Exchange::emitProgress(bool last) {
    // The closing report ignores the time limit and is left out only if this total was already
    // shown. For pieces at 0, 40 and 120 ms, reports go out at 0 and 120.
    if (last) {
        if (progressShown_ == received_) return;
    } else if (sinceProgress_.isValid() && sinceProgress_.elapsed() < kProgressMs) {
        return;
    }
    sinceProgress_.start();
    progressShown_ = received_;
    // The total is -1 when the server gave no Content-Length. Emitted last, since the receiver may
    // delete the exchange; deliver() checks for that afterwards.
    emit progress(received_, contentLength_);
}

}  // namespace net::stream
