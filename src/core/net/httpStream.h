#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <utility>

#include "core/net/http.h"

class QAbstractSocket;
class QTimer;

// The client's own HTTP/1.1 transport, internal to net: streaming GET requests (the
// downloads) go over sockets of the interface thread instead of the access manager's
// thread, reading what arrived in large pieces. Connections are kept for the next
// request to the same scheme, host and port. net::send chooses it; callers never see it.
namespace net::stream {

// Whether this transport serves `request` as the access manager would: a streaming GET
// to an http or https address, straight (no proxy in effect), without credentials in
// the address, asking for the bytes as they are ("Accept-Encoding: identity", as a
// download does). Otherwise the access manager serves it.
bool serves(const Request& request);

// Closes the idle kept connections (nothing is in flight any more).
void closeIdle();

// The idle kept connections, for tests and benchmarks.
int idleCount();

// One request on the own transport, with the redirects it follows. It reports the
// final reply's head (`head`), the body's bytes (`data`), progress, and at last
// `ended` with the Result's end, status, code, message and detail (body, received and
// length are the Reply's). After abort() it reports nothing.
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(const Request& request, QObject* parent);
    ~Exchange() override;

    void start();
    // Stops the request and closes its connection; nothing is reported afterwards.
    void abort();

    int status() const { return status_; }
    QByteArray rawHeader(const QByteArray& name) const;
    qint64 contentLength() const { return contentLength_; }

signals:
    void head();
    void data(const QByteArray& bytes);
    void progress(qint64 received, qint64 total);
    void ended(const net::Result& result);

private:
    enum class State { Idle, Connecting, Status, Headers, Body, Done };
    enum class Body { None, Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void open(bool fresh);
    void attach(QAbstractSocket* socket);
    void detach();
    void sendRequest();
    void onReadyRead();
    void onSocketError();
    void onStall();
    // Reads and handles what the socket holds; false when the exchange ended meanwhile.
    bool consume();
    // Handles the bytes of `buffer_` (status and header lines); false when it ended.
    bool parseHead();
    bool headEnded();
    // Body bytes of `bytes` (of the chunked encoding when it is one); false when ended.
    bool takeBody(QByteArray bytes);
    bool deliver(const QByteArray& bytes);
    void bodyEnded();
    void connectionLost(int socketError, const QString& detail);
    void fail(int code, const QString& detail);
    void finishWith(net::Result result);
    void emitProgress(bool last);

    Request request_;
    QUrl url_;
    QPointer<QAbstractSocket> socket_;
    bool unbuffered_ = false;  // read straight from the system (plain connections)
    QTimer* stall_ = nullptr;
    State state_ = State::Idle;
    Body body_ = Body::None;
    Chunk chunk_ = Chunk::Size;
    QByteArray buffer_;   // bytes of the head (or of chunk framing) not handled yet
    qint64 left_ = 0;     // body (or chunk) bytes still to come
    int status_ = 0;      // the reply's, once its head is whole
    int headStatus_ = 0;  // the status line's, while the head arrives
    bool http10_ = false;
    bool serverCloses_ = false;
    QList<std::pair<QByteArray, QByteArray>> headers_;
    qint64 contentLength_ = -1;
    qint64 received_ = 0;
    qint64 headBytes_ = 0;
    bool reused_ = false;       // the connection served an earlier request
    bool anyByte_ = false;      // a byte of the reply arrived on this connection
    bool retried_ = false;      // the request was sent again on a fresh connection
    bool redirecting_ = false;  // the reply is a redirect that is followed
    QUrl redirectTo_;
    int redirectsLeft_ = 50;
    int inSignal_ = 0;
    QElapsedTimer sinceProgress_;
    qint64 progressShown_ = -1;
};

}  // namespace net::stream
