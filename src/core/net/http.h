#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <utility>

class QTimer;
class QNetworkCookieJar;

// The one HTTP client of the application: every request goes through the access manager
// made here (at its first use, on the interface thread), which reads the sockets on a
// thread of its own and keeps connections for reuse. A Request says what the caller
// needs, and its Reply ends exactly once with a Result.
//
// Redirects are followed here, one hop at a time, so that each hop is sent by the rules
// of the web: cookies go only where their domain, path and secure flag allow, and a hop
// to another origin (scheme, host or port) carries no credential header.
namespace net {

// What happens to a 3xx reply that names another address.
enum class Redirects {
    // Followed (at most kMaxRedirects hops) to http and https addresses, but never from
    // https to http; another scheme ends the reply as Unsupported, a downgrade and too
    // many hops as Network.
    Follow,
    // Not followed: the 3xx reply comes back as it is (an HTTP failure), and no body is
    // sent on to another address.
    Refuse,
};

inline constexpr int kMaxRedirects = 10;

// The most of a failure's body (a status outside 200-299) that is read and kept in the
// Result; a longer one ends the reply there. Such a body is never handed out in chunks.
inline constexpr qint64 kMaxFailureBodyBytes = 1 << 20;

struct Request {
    QByteArray method = "GET";  // GET, POST, PUT, DELETE...
    QUrl url;                   // http or https only; anything else ends as Unsupported
    // Sent to the first address and to every hop of the same origin; a hop to another
    // origin keeps only those that carry no credential (User-Agent, Referer, Accept...).
    // A name or value with a line break or NUL ends the request before anything is sent.
    // "Cookie" and "Set-Cookie" are never sent as they stand: they become cookies of the
    // request. Each goes only to the hosts its domain names (one of a Cookie header, or
    // without a domain, only to the host of `url`), under its path, and over https only
    // when it is secure; an expired one goes nowhere.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;  // sent with POST and PUT
    // Nothing received for this long ends the reply as Stalled; 0: no limit.
    int stallMs = 0;
    // The reply must have ended this long after it was sent, or it ends as Deadline
    // (against a server that trickles); 0: no limit.
    int deadlineMs = 0;
    // Fewer than lowSpeedBytes body bytes arriving in any lowSpeedWindowMs (counted
    // from the start, window after window) ends the reply as TooSlow; 0: no limit.
    qint64 lowSpeedBytes = 0;
    int lowSpeedWindowMs = 0;
    // A reply that announces or sends more bytes ends as TooLarge; -1: no cap.
    qint64 maxBytes = -1;
    Redirects redirects = Redirects::Follow;
    // Streaming: the body is handed out in Reply::chunk as it arrives and not kept in
    // the Result (downloads). Otherwise chunk is emitted too and the Result holds the
    // whole body.
    bool streaming = false;
    // How much Qt holds unread for this reply; 0: no limit. A download sets it, or a
    // fast loopback transfer piles up in memory.
    qint64 readBufferBytes = 0;
    // Whether the connection may serve other requests afterwards. When not, the
    // request asks the server to close it ("Connection: close"): no state of one
    // request can ride on the connection into another.
    bool reuseConnection = true;
};

struct Result {
    enum class End {
        Ok,           // a reply with a status of 200-299
        Http,         // a reply with another status (its status and body are here)
        Network,      // no usable reply: refused, reset, host not found, TLS...
        Stalled,      // nothing arrived for Request::stallMs
        TooSlow,      // less than Request::lowSpeedBytes in a window
        Deadline,     // not ended within Request::deadlineMs
        TooLarge,     // more than Request::maxBytes
        Cancelled,    // Reply::cancel()
        Unsupported,  // not an http or https address (or a redirect to one)
    };
    End end = End::Network;
    int status = 0;  // the HTTP status, 0 without one
    // The whole body of a success, unless streaming; of a failure (Http) at most
    // kMaxFailureBodyBytes, streaming or not.
    QByteArray body;
    qint64 received = 0;        // body bytes received
    qint64 contentLength = -1;  // the length the reply stated, -1 without one
    QNetworkReply::NetworkError code = QNetworkReply::NoError;  // Qt's, when it had one
    // What went wrong in the user's words (netError); empty when ok().
    QString message;
    // Qt's own text of the failure, for the log only (it may quote the address).
    QString detail;

    bool ok() const { return end == End::Ok; }
};

// One request in flight. It ends exactly once: `finished` is emitted with the Result,
// then the reply deletes itself (later, from the event loop). Destroying it before
// (with its parent, say) drops the request without a result.
class Reply : public QObject {
    Q_OBJECT
public:
    ~Reply() override;

    // Ends the request now: `finished` with Cancelled is emitted before this returns.
    // Does nothing once it ended.
    void cancel();
    bool isFinished() const { return ended_; }

    // The final reply's status and headers, once `headers` was emitted.
    int status() const;
    QByteArray rawHeader(const QByteArray& name) const;
    qint64 contentLength() const;
    qint64 received() const { return received_; }

signals:
    // The final reply's status and headers arrived (not those of a redirect that is
    // followed). At most once.
    void headers();
    // Body bytes of the final reply, in order, as they arrive.
    void chunk(const QByteArray& bytes);
    // As QNetworkReply::downloadProgress (throttled by Qt; total -1 when unknown).
    void progress(qint64 received, qint64 total);
    void finished(const net::Result& result);

private:
    friend Reply* send(const Request& request, QObject* parent);
    Reply(const Request& request, QObject* parent);
    void start();
    // Sends one hop: the first request, or the next after a redirect.
    void sendHop();
    void startTimers();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onLowSpeedTick();
    // Follows the redirect the current hop answered with, or ends the reply.
    void redirect();
    // The final reply's head: false (and the reply ended) when it cannot be taken.
    bool acceptHead();
    // Reads what is available; false when the reply ended meanwhile.
    bool readAvailable();
    // Counts body bytes and hands them out; false when the reply ended meanwhile.
    bool take(const QByteArray& bytes);
    // Stops the network reply and reports `result`.
    void endWith(Result result);
    void finish(Result result);
    // Lets go of the current network reply (aborted, and deleted later).
    void dropNetworkReply();
    bool isRedirect() const;

    Request request_;
    QPointer<QNetworkReply> reply_;
    QNetworkCookieJar* jar_ = nullptr;  // the request's cookies, with their scopes
    QUrl at_;                           // where the current hop went
    QByteArray method_;                 // the current hop's method and body
    QByteArray sentBody_;
    int hops_ = 0;
    QTimer* deadline_ = nullptr;
    QTimer* lowSpeed_ = nullptr;
    qint64 lowSpeedMark_ = 0;  // what had arrived at the start of the window
    QByteArray body_;
    qint64 received_ = 0;
    bool headersSeen_ = false;
    bool success_ = false;  // the final reply's status is 200-299
    bool ended_ = false;
    int inSignal_ = 0;  // depth of the network reply's signals being handled
};

// Sends `request`. The reply is a child of `parent` when one is given. A request that
// cannot be sent (an address that is not http or https) ends on a later turn of the
// event loop, like every other: connect to `finished` right after this call.
Reply* send(const Request& request, QObject* parent = nullptr);

// Closes the connections kept for reuse, when no request is in flight (else it does
// nothing): the next request opens a new one. Kept connections close by themselves
// after two minutes unused; a server that is going away (a test's) need not wait.
void closeIdleConnections();

// The text Result::message holds for an end without an HTTP reply.
QString describe(Result::End end, const Request& request);

}  // namespace net
