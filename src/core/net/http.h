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

namespace net::stream {
class Exchange;
}

// The one HTTP client of the application. A streaming GET (a download) goes over the
// client's own HTTP/1.1 connections of the interface thread (httpStream), kept for the
// next request to the same server; every other request, and one that needs what only
// Qt offers (a proxy, credentials, compression), goes through the access manager made
// here (at its first use). A Request says what the caller needs, and its Reply ends
// exactly once with a Result, the same whichever carries it.
namespace net {

// What happens to a 3xx reply that names another address.
enum class Redirects {
    // Followed to http and https addresses, but never from https to http; another
    // scheme ends the reply as Unsupported, a downgrade as Network.
    Follow,
    // Not followed: the 3xx reply comes back as it is (an HTTP failure), and no body is
    // sent on to another address.
    Refuse,
};

struct Request {
    QByteArray method = "GET";  // GET, POST, PUT, DELETE...
    QUrl url;                   // http or https only; anything else ends as Unsupported
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;  // sent with POST and PUT
    // Nothing received for this long ends the reply as Stalled; 0: no limit.
    int stallMs = 0;
    // The reply must have ended this long after it was sent, or it ends as Deadline
    // (against a server that trickles); 0: no limit.
    int deadlineMs = 0;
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
        Deadline,     // not ended within Request::deadlineMs
        TooLarge,     // more than Request::maxBytes
        Cancelled,    // Reply::cancel()
        Unsupported,  // not an http or https address (or a redirect to one)
    };
    End end = End::Network;
    int status = 0;             // the HTTP status, 0 without one
    QByteArray body;            // the whole body, unless streaming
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
    void startStream();
    void startDeadline();
    void onMetaData();
    void onReadyRead();
    void onRedirected(const QUrl& target);
    void onFinished();
    // Reads what is available; false when the reply ended meanwhile.
    bool readAvailable();
    // Counts body bytes and hands them out; false when the reply ended meanwhile.
    bool take(const QByteArray& bytes);
    // Stops the network reply and reports `result`.
    void endWith(Result result);
    void finish(Result result);
    bool isFollowedRedirect() const;

    Request request_;
    QPointer<QNetworkReply> reply_;
    QPointer<stream::Exchange> stream_;  // instead of reply_ on the own transport
    QUrl at_;  // where the access manager's request went last (after the redirects followed)
    QTimer* deadline_ = nullptr;
    QByteArray body_;
    qint64 received_ = 0;
    bool headersSeen_ = false;
    bool ended_ = false;
    int inSignal_ = 0;  // depth of the network reply's signals being handled
};

// Sends `request`. The reply is a child of `parent` when one is given. A request that
// cannot be sent (an address that is not http or https) ends on a later turn of the
// event loop, like every other: connect to `finished` right after this call.
Reply* send(const Request& request, QObject* parent = nullptr);

// The text Result::message holds for an end without an HTTP reply.
QString describe(Result::End end, const Request& request);

}  // namespace net
