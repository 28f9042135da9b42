// The HTTP client against a file server on 127.0.0.1: every way a request can end,
// each reported exactly once.
#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>
#include <memory>

#include "core/net/http.h"
#include "core/net/httpStream.h"
#include "core/net/netError.h"
#include "support/FileServer.h"
#include "support/Net.h"
#include "support/TestEnv.h"

using End = net::Result::End;
Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(net::Redirects)

namespace {

QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = FileServer::byteAt(i);
    return bytes;
}

// What a reply reported, and whether it is gone.
struct Outcome {
    int finishedCount = 0;
    net::Result result;
    QByteArray chunks;
    int headerCount = 0;
    QPointer<net::Reply> reply;
};

std::shared_ptr<Outcome> watch(net::Reply* reply) {
    auto out = std::make_shared<Outcome>();
    out->reply = reply;
    QObject::connect(reply, &net::Reply::finished, [out](const net::Result& r) {
        ++out->finishedCount;
        out->result = r;
    });
    QObject::connect(reply, &net::Reply::chunk,
                     [out](const QByteArray& bytes) { out->chunks += bytes; });
    QObject::connect(reply, &net::Reply::headers, [out] { ++out->headerCount; });
    return out;
}

// Waits until the reply ended and deleted itself: nothing can be emitted afterwards.
bool endsOnce(const Outcome& out) {
    if (!QTest::qWaitFor([&out] { return out.reply.isNull(); }, 20000)) return false;
    return out.finishedCount == 1;
}

// A server on 127.0.0.1 that answers each request (its head) with what a script says,
// for the replies cpp-httplib never sends. It counts connections and keeps every
// request head it read.
class RawServer : public QObject {
public:
    struct Answer {
        QByteArray bytes;
        bool close = false;  // the server ends the connection once the bytes are out
        int pieceBytes = 0;  // sent in pieces this large, a few milliseconds apart
    };
    // The answer to the request-th request (its head) on the connection-th connection
    // (both from 0).
    using Script = std::function<Answer(int connection, int request, const QByteArray& head)>;

    // Over TLS with `tls`'s certificate and key when it has them.
    explicit RawServer(Script script, const QSslConfiguration& tls = {})
        : script_(std::move(script)), secure_(!tls.localCertificate().isNull()) {
        if (secure_) {
            auto* server = new QSslServer(this);
            server->setSslConfiguration(tls);
            server_ = server;
        } else {
            server_ = new QTcpServer(this);
        }
        server_->listen(QHostAddress::LocalHost);
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(secure_ ? "https" : "http")
            .arg(server_->serverPort())
            .arg(path);
    }
    int connections() const { return connections_; }
    const QList<QByteArray>& requests() const { return requests_; }

private:
    void accept(QTcpSocket* socket) {
        const int id = connections_++;
        auto pending = std::make_shared<QByteArray>();
        auto served = std::make_shared<int>(0);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, id, pending, served] {
            *pending += socket->readAll();
            for (qsizetype end = pending->indexOf("\r\n\r\n"); end >= 0;
                 end = pending->indexOf("\r\n\r\n")) {
                requests_.append(pending->left(end + 4));
                pending->remove(0, end + 4);
                const Answer answer = script_(id, (*served)++, requests_.last());
                send(socket, answer.bytes, answer);
                if (answer.close || answer.pieceBytes > 0) return;
            }
        });
    }
    static void send(QPointer<QTcpSocket> socket, QByteArray rest, const Answer& answer) {
        if (!socket) return;
        const qsizetype piece = answer.pieceBytes > 0 ? answer.pieceBytes : rest.size();
        socket->write(rest.left(piece));
        socket->flush();
        rest.remove(0, piece);
        if (rest.isEmpty()) {
            if (answer.close) socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(3, socket, [socket, rest, answer] { send(socket, rest, answer); });
    }

    QTcpServer* server_ = nullptr;
    Script script_;
    bool secure_ = false;
    int connections_ = 0;
    QList<QByteArray> requests_;
};

// Self-signed certificates for 127.0.0.1: one the tests trust, one they do not.
const char kTrustedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUV+uKj/3BgEOGxNUJ3U+U8CR0EJAwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjA4NTM0MVoYDzIxMjYxMTIy
MDg1MzQxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQZ/DcCZlh/ufqlC8CrvDdt17Vrwn5ApbavaSSP9bnnpzA2jsjqgstv
EtTBSUBovQc2nnDc5r1KnfyIn6uRZ0BTo2QwYjAdBgNVHQ4EFgQUjGbLT0G0/zsZ
26mEr4ZszAyZQ/cwHwYDVR0jBBgwFoAUjGbLT0G0/zsZ26mEr4ZszAyZQ/cwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
IBlfWqqsz3siAzwfrqdhnaUwH6+T54Wqcwl7jWjsrApDAiANBj03Ck7lPB1VIAgt
Zy+WuoSyDWZE8X+/sudFBOqVhw==
-----END CERTIFICATE-----)";
const char kTrustedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgWfz3B8zC3wRk7FFS
VBUDOIxn/iQlCewR3u3+oYR1K+2hRANCAAQZ/DcCZlh/ufqlC8CrvDdt17Vrwn5A
pbavaSSP9bnnpzA2jsjqgstvEtTBSUBovQc2nnDc5r1KnfyIn6uRZ0BT
-----END PRIVATE KEY-----)";
const char kOtherCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUZj+9J1oOUUg+mx1oXZlDLkdCNTMwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjA4NTM0MVoYDzIxMjYxMTIy
MDg1MzQxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATaNCiDjMXxqGpqzbj9TEY9J1bB8QMfLq7deIHKbHdv49SAvnxzkL2I
Yud61+bakMBnDrs9aKSpoZuBx7YiyUP3o2QwYjAdBgNVHQ4EFgQUR2JkIflBNB8A
e6utS/2NPOyzADswHwYDVR0jBBgwFoAUR2JkIflBNB8Ae6utS/2NPOyzADswDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IBgGlRRJZnAiw4r2njYJRtGnHOLQUjO6Bqtt7jg2dT8gAiEAnG/awYjSCxJI96m3
HDa1rY3IOrhuqFhjWx5VNd1eYOw=
-----END CERTIFICATE-----)";
const char kOtherKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgWCIPWeOn9OIrkqR+
YsywAK9Ajla+lM+JqTJ448gJJeWhRANCAATaNCiDjMXxqGpqzbj9TEY9J1bB8QMf
Lq7deIHKbHdv49SAvnxzkL2IYud61+bakMBnDrs9aKSpoZuBx7YiyUP3
-----END PRIVATE KEY-----)";

QSslConfiguration serverTls(const char* certificate, const char* key) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray(certificate)));
    tls.setPrivateKey(QSslKey(QByteArray(key), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// The header lines of a request head, lower-cased names, sorted.
QList<QByteArray> headerLines(const QByteArray& head) {
    QList<QByteArray> lines = head.trimmed().split('\n');
    lines.removeFirst();  // the request line
    for (QByteArray& line : lines) {
        line = line.trimmed();
        const qsizetype colon = line.indexOf(':');
        line = line.left(colon).toLower() + line.mid(colon);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Sends `count` requests one after another, each from the previous one's `finished`
// (as a batch download does), and collects their outcomes.
std::vector<std::shared_ptr<Outcome>> inSequence(const std::vector<net::Request>& requests) {
    std::vector<std::shared_ptr<Outcome>> outcomes;
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [&outcomes, &requests, next](size_t i) {
        if (i >= requests.size()) return;
        const auto out = watch(net::send(requests[i]));
        outcomes.push_back(out);
        QObject::connect(out->reply, &net::Reply::finished, [next, i] { (*next)(i + 1); });
    };
    (*next)(0);
    // The callers check what ended; a sequence that hangs shows there.
    static_cast<void>(QTest::qWaitFor(
        [&] { return outcomes.size() == requests.size() && outcomes.back()->reply.isNull(); },
        20000));
    *next = nullptr;
    return outcomes;
}

// The request a row of `ends` describes, addressed to `server`.
net::Request requestOfEndsRow(FileServer& server) {
    QFETCH(QString, address);
    QFETCH(int, stallMs);
    QFETCH(int, deadlineMs);
    QFETCH(qint64, maxBytes);
    QFETCH(net::Redirects, redirects);
    net::Request request;
    address.replace(QStringLiteral("SERVER"), server.url(QString()));
    request.url = QUrl(address.startsWith(u'/') ? server.url(address) : address);
    request.stallMs = stallMs;
    request.deadlineMs = deadlineMs;
    request.maxBytes = maxBytes;
    request.redirects = redirects;
    return request;
}

}  // namespace

class TestNet : public QObject {
    Q_OBJECT

    std::unique_ptr<FileServer> server;

private slots:
    void init() { server = std::make_unique<FileServer>(); }
    void cleanup() { server.reset(); }

    void ends_data();
    void ends();
    void cancelEndsAtOnce();
    void streamingHandsOutChunks();
    void networkTexts_data();
    void networkTexts();
    void streamingEndsAsTheManager_data() { ends_data(); }
    void streamingEndsAsTheManager();
    void streamingBodies_data();
    void streamingBodies();
    void streamingRequestHeadersAsTheManager();
    void streamingKeepsConnections();
    void streamingRetriesAClosedKeptConnection_data();
    void streamingRetriesAClosedKeptConnection();
    void streamingCancel();
    void streamingOverTls();
    void streamingThroughAProxy();
};

void TestNet::ends_data() {
    // A path on the file server, or a whole address; SERVER stands for the server's.
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<net::Redirects>("redirects");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("body");

    const auto follow = net::Redirects::Follow;
    const auto refuse = net::Redirects::Refuse;
    const auto to = [](const QString& target) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("to"), target);
        return QStringLiteral("/redirect/302?") + query.toString(QUrl::FullyEncoded);
    };
    QTest::newRow("success") << "/file/1000" << 0 << 0 << qint64(-1) << follow << End::Ok << 200
                             << "" << pattern(1000);
    QTest::newRow("success at the cap") << "/nolength/1000" << 0 << 0 << qint64(1000) << follow
                                        << End::Ok << 200 << "" << pattern(1000);
    QTest::newRow("HTTP error keeps its body")
        << "/status/404" << 0 << 0 << qint64(-1) << follow << End::Http << 404
        << "服务器返回错误码 404(文件不存在)" << QByteArray("no file here");
    QTest::newRow("connection refused")
        << testnet::refusingBaseUrl() + "/x" << 0 << 0 << qint64(-1) << follow << End::Network << 0
        << "无法连接服务器(连接被拒绝)" << QByteArray();
    QTest::newRow("stall") << "/stall/400000" << 300 << 0 << qint64(-1) << follow << End::Stalled
                           << 200 << "请求超时(服务器 0.3 秒内没有回复)" << QByteArray();
    QTest::newRow("deadline, while bytes still come")
        << "/stall/400000" << 0 << 300 << qint64(-1) << follow << End::Deadline << 200
        << "服务器1秒内没有完成回复" << QByteArray();
    QTest::newRow("announced length over the cap")
        << "/file/5000" << 0 << 0 << qint64(1000) << follow << End::TooLarge << 200
        << "回复内容过大" << QByteArray();
    QTest::newRow("bytes over the cap, no length")
        << "/nolength/5000" << 0 << 0 << qint64(1000) << follow << End::TooLarge << 200
        << "回复内容过大" << QByteArray();
    QTest::newRow("file address") << "file:///etc/hostname" << 0 << 0 << qint64(-1) << follow
                                  << End::Unsupported << 0 << "不支持的地址类型" << QByteArray();
    QTest::newRow("ftp address") << "ftp://127.0.0.1/x" << 0 << 0 << qint64(-1) << follow
                                 << End::Unsupported << 0 << "不支持的地址类型" << QByteArray();
    QTest::newRow("redirect followed")
        << to(QStringLiteral("SERVER/file/100")) << 0 << 0 << qint64(-1) << follow << End::Ok << 200
        << "" << pattern(100);
    QTest::newRow("redirect refused")
        << to(QStringLiteral("SERVER/file/100")) << 0 << 0 << qint64(-1) << refuse << End::Http
        << 302 << "服务器返回错误码 302(未完成的重定向)" << QByteArray("moved");
    QTest::newRow("redirect to a file address")
        << to("file:///etc/hostname") << 0 << 0 << qint64(-1) << follow << End::Unsupported << 302
        << "不支持的地址类型" << QByteArray();
    QTest::newRow("redirect without a target")
        << "/status/302" << 0 << 0 << qint64(-1) << follow << End::Network << 302
        << "服务器重定向缺少目标地址" << QByteArray();
}

void TestNet::ends() {
    QFETCH(End, end);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QByteArray, body);

    const net::Request request = requestOfEndsRow(*server);
    const auto out = watch(net::send(request));
    QVERIFY(endsOnce(*out));
    const net::Result& r = out->result;
    QVERIFY2(r.end == end, qPrintable(r.message));
    QCOMPARE(r.ok(), end == End::Ok);
    QCOMPARE(r.status, status);
    QCOMPARE(r.message, message);
    QVERIFY(!r.message.contains(QStringLiteral("127.0.0.1")));
    if (end == End::Ok || end == End::Http) {
        QCOMPARE(r.body, body);
        QCOMPARE(out->chunks, body);
        QCOMPARE(r.received, qint64(body.size()));
        QCOMPARE(out->headerCount, 1);
    }
    if (end == End::TooLarge) QVERIFY(r.body.isEmpty());
}

// A cancel ends the request before it returns, once; the server's bytes stop there.
void TestNet::cancelEndsAtOnce() {
    server->setBlob("big", pattern(300000));
    net::Request request;
    request.url = QUrl(server->url("/held/big"));
    QObject owner;
    const auto out = watch(net::send(request, &owner));
    QTRY_VERIFY(out->chunks.size() > 0);
    QCOMPARE(out->finishedCount, 0);
    out->reply->cancel();
    QCOMPARE(out->finishedCount, 1);
    QCOMPARE(out->result.end, End::Cancelled);
    QCOMPARE(out->result.message, QStringLiteral("请求已取消"));
    out->reply->cancel();  // ended already: nothing more
    server->release();
    QVERIFY(endsOnce(*out));
    QCOMPARE(out->chunks.size(), 150000);

    // A reply dropped with its owner never reports.
    request.url = QUrl(server->url("/stall/400000"));
    const auto dropped = watch(net::send(request, &owner));
    QTRY_VERIFY(dropped->chunks.size() > 0);
    delete dropped->reply.data();
    QVERIFY(dropped->reply.isNull());
    QCOMPARE(dropped->finishedCount, 0);
}

// Streaming: the body goes out in chunks no larger than the read buffer and is not kept.
void TestNet::streamingHandsOutChunks() {
    const qint64 size = 5 * 1024 * 1024 + 17;
    net::Request request;
    request.url = QUrl(server->url(QStringLiteral("/file/%1").arg(size)));
    request.streaming = true;
    request.readBufferBytes = 1 << 20;
    net::Reply* reply = net::send(request);
    const auto out = watch(reply);
    qint64 largest = 0;
    connect(reply, &net::Reply::chunk, this, [&largest](const QByteArray& bytes) {
        largest = std::max<qint64>(largest, bytes.size());
    });
    QVERIFY(endsOnce(*out));
    QVERIFY(out->result.ok());
    QVERIFY(out->result.body.isEmpty());
    QCOMPARE(out->result.received, size);
    QCOMPARE(out->result.contentLength, size);
    QVERIFY(largest <= request.readBufferBytes);
    QVERIFY(out->chunks == pattern(size));
}

void TestNet::networkTexts_data() {
    QTest::addColumn<QString>("path");  // on the file server, or where nothing listens
    QTest::addColumn<QString>("text");
    QTest::newRow("connection refused") << "refused"
                                        << "无法连接服务器(连接被拒绝)";
    QTest::newRow("404") << "/status/404"
                         << "服务器返回错误码 404(文件不存在)";
    QTest::newRow("500") << "/status/500"
                         << "服务器返回错误码 500(服务器内部错误)";
    QTest::newRow("503") << "/status/503"
                         << "服务器返回错误码 503(服务暂不可用)";
    QTest::newRow("300") << "/status/300"
                         << "服务器返回错误码 300(未完成的重定向)";
    QTest::newRow("304") << "/status/304"
                         << "服务器返回错误码 304(服务器没有发送内容)";
    QTest::newRow("success") << "/file/10"
                             << "";
}

// The words for a failed reply, from real replies over loopback.
void TestNet::networkTexts() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    const QString url = path == "refused" ? testnet::refusingBaseUrl() + "/x" : server->url(path);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    const QString said = netError::describe(reply.get());
    QCOMPARE(said, text);
    QVERIFY(!said.contains("127.0.0.1"));
}

// A streaming GET for the bytes as they are (a download) goes over the client's own
// connections: every way it ends is the access manager's, with the same status, code,
// texts, bytes and signals.
void TestNet::streamingEndsAsTheManager() {
    QFETCH(End, end);
    QFETCH(QByteArray, body);

    net::Request request = requestOfEndsRow(*server);
    request.headers = {{"Accept-Encoding", "identity"}};
    const auto managed = watch(net::send(request));
    QVERIFY(endsOnce(*managed));
    request.streaming = true;
    request.readBufferBytes = 4096;
    const auto own = watch(net::send(request));
    QVERIFY(endsOnce(*own));

    const net::Result& m = managed->result;
    const net::Result& o = own->result;
    QVERIFY2(o.end == end, qPrintable(o.message));
    QCOMPARE(o.end, m.end);
    QCOMPARE(o.status, m.status);
    QCOMPARE(o.code, m.code);
    QCOMPARE(o.message, m.message);
    QVERIFY(o.body.isEmpty());
    if (end == End::Ok || end == End::Http) {
        QCOMPARE(own->chunks, body);
        QCOMPARE(o.received, m.received);
        // (The access manager names no length for a failure; this one its stated length.)
        if (end == End::Ok) QCOMPARE(o.contentLength, m.contentLength);
        QCOMPARE(own->headerCount, managed->headerCount);
    }
}

// Every way a body is framed, read back byte for byte; a reply cut short is a failure.
void TestNet::streamingBodies_data() {
    QTest::addColumn<QString>("path");      // on the file server, or empty
    QTest::addColumn<QByteArray>("reply");  // else what a raw server answers
    QTest::addColumn<int>("pieceBytes");    // sent in pieces of this size (0: at once)
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("length");  // the length the reply states
    QTest::addColumn<QString>("message");

    const qint64 big = 3 * 65536 + 5;
    QTest::newRow("length") << "/file/" + QString::number(big) << QByteArray() << 0 << End::Ok
                            << 200 << pattern(big) << big << "";
    QTest::newRow("chunked") << "/nolength/" + QString::number(big) << QByteArray() << 0 << End::Ok
                             << 200 << pattern(big) << qint64(-1) << "";
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;name=value\r\nhello\r\n6\r\n world\r\nA\r\n, in parts\r\n0\r\nX-Sum: 1\r\n\r\n";
    QTest::newRow("chunked, extension and trailer")
        << "" << chunked << 0 << End::Ok << 200 << QByteArray("hello world, in parts") << qint64(-1)
        << "";
    QTest::newRow("chunked, arriving a few bytes at a time")
        << "" << chunked << 3 << End::Ok << 200 << QByteArray("hello world, in parts") << qint64(-1)
        << "";
    QTest::newRow("head arriving a few bytes at a time")
        << ""
        << QByteArray(
               "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Long: abcdefghij\r\n\r\n"
               "0123456789")
        << 2 << End::Ok << 200 << QByteArray("0123456789") << qint64(10) << "";
    QTest::newRow("until the server closes")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\nall of it") << 0
        << End::Ok << 200 << QByteArray("all of it") << qint64(-1) << "";
    QTest::newRow("HTTP/1.0 until the server closes")
        << "" << QByteArray("HTTP/1.0 200 OK\r\n\r\nold style") << 4 << End::Ok << 200
        << QByteArray("old style") << qint64(-1) << "";
    QTest::newRow("interim reply skipped")
        << ""
        << QByteArray(
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
        << 0 << End::Ok << 200 << QByteArray("abc") << qint64(3) << "";
    QTest::newRow("204 without a body") << "" << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 0
                                        << End::Ok << 204 << QByteArray() << qint64(-1) << "";
    QTest::newRow("length 0") << "/file/0" << QByteArray() << 0 << End::Ok << 200 << QByteArray()
                              << qint64(0) << "";
    QTest::newRow("cut in a body of stated length")
        << "/close/100000" << QByteArray() << 0 << End::Network << 200 << pattern(50000)
        << qint64(100000) << "服务器提前断开了连接";
    QTest::newRow("cut in a chunked body")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\npart") << 0
        << End::Network << 200 << QByteArray("part") << qint64(-1) << "服务器提前断开了连接";
    QTest::newRow("cut in the head")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << 0 << End::Network << 0
        << QByteArray() << qint64(-1) << "服务器提前断开了连接";
    QTest::newRow("not an HTTP reply")
        << "" << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << 0 << End::Network << 0 << QByteArray()
        << qint64(-1) << "服务器的回复无法识别";
    QTest::newRow("a length that is no number")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nabc") << 0
        << End::Network << 200 << QByteArray() << qint64(-1) << "服务器的回复无法识别";
    QTest::newRow("HTTP failure with a chunked body")
        << ""
        << QByteArray(
               "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nnope\r\n0\r\n\r\n")
        << 0 << End::Http << 403 << QByteArray("nope") << qint64(-1)
        << "服务器返回错误码 403(没有访问权限)";
}

void TestNet::streamingBodies() {
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceBytes);
    QFETCH(End, end);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, length);
    QFETCH(QString, message);

    RawServer raw([&reply, pieceBytes](int, int, const QByteArray&) {
        return RawServer::Answer{reply, true, pieceBytes};
    });
    net::Request request;
    request.url = QUrl(path.isEmpty() ? raw.url(QStringLiteral("/v.mp4")) : server->url(path));
    request.streaming = true;
    request.headers = {{"Accept-Encoding", "identity"}};
    request.readBufferBytes = 65536;
    request.stallMs = 10000;
    net::Reply* sent = net::send(request);
    const auto out = watch(sent);
    qint64 largest = 0;
    connect(sent, &net::Reply::chunk, this, [&largest](const QByteArray& bytes) {
        largest = std::max<qint64>(largest, bytes.size());
    });
    QVERIFY(endsOnce(*out));
    const net::Result& r = out->result;
    QVERIFY2(r.end == end, qPrintable(r.message + u' ' + r.detail));
    QCOMPARE(r.status, status);
    QCOMPARE(r.message, message);
    QCOMPARE(out->chunks, body);
    QCOMPARE(r.received, qint64(body.size()));
    QCOMPARE(r.contentLength, length);
    QVERIFY(largest <= request.readBufferBytes);
    // The head is handed out once it is whole and makes sense.
    QCOMPARE(out->headerCount, end == End::Ok || end == End::Http || !body.isEmpty() ? 1 : 0);
}

// The own connections send what the access manager sends (given the same headers):
// no server can tell them apart.
void TestNet::streamingRequestHeadersAsTheManager() {
    RawServer raw([](int, int, const QByteArray&) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 0};
    });
    for (const bool reuse : {true, false}) {
        net::Request request;
        request.url = QUrl(raw.url(QStringLiteral("/a/b%20c?x=1&y=%C3%A9")));
        request.headers = {{"Accept-Encoding", "identity"},
                           {"Referer", "https://example.com/v/1"},
                           {"X-Token", "t0k"}};
        request.reuseConnection = reuse;
        const qsizetype before = raw.requests().size();
        QVERIFY(endsOnce(*watch(net::send(request))));
        request.streaming = true;
        const auto own = watch(net::send(request));
        QVERIFY(endsOnce(*own));
        QVERIFY(own->result.ok());
        QCOMPARE(own->chunks, QByteArray("ok"));
        QCOMPARE(raw.requests().size(), before + 2);
        const QByteArray& managed = raw.requests()[before];
        const QByteArray& mine = raw.requests()[before + 1];
        QCOMPARE(mine.left(mine.indexOf('\r')), managed.left(managed.indexOf('\r')));
        QCOMPARE(headerLines(mine), headerLines(managed));
        QVERIFY(
            mine.contains(reuse ? "\r\nConnection: Keep-Alive\r\n" : "\r\nConnection: close\r\n"));
    }
    // A streaming GET that does not ask for the bytes as they are stays with the access
    // manager, which asks for a compressed body and decodes it.
    net::Request plain;
    plain.url = QUrl(raw.url(QStringLiteral("/v")));
    plain.streaming = true;
    QVERIFY(endsOnce(*watch(net::send(plain))));
    const QByteArray head = raw.requests().last();
    const qsizetype encoding = head.indexOf("\r\nAccept-Encoding: ");
    QVERIFY(encoding > 0);
    QVERIFY(head.mid(encoding, head.indexOf("\r\n", encoding + 2) - encoding).contains("gzip"));
}

// Streaming GETs one after another share one connection, unless a request says it must
// not be reused; once nothing is in flight no connection stays open.
void TestNet::streamingKeepsConnections() {
    for (const bool reuse : {true, false}) {
        FileServer files;
        std::vector<net::Request> requests;
        for (int i = 0; i < 4; ++i) {
            net::Request request;
            request.url = QUrl(files.url(QStringLiteral("/%1/%2?n=%3")
                                             .arg(i % 2 ? "nolength" : "file")
                                             .arg(70000 + i)
                                             .arg(i)));
            request.streaming = true;
            request.headers = {{"Accept-Encoding", "identity"}};
            request.reuseConnection = reuse;
            requests.push_back(request);
        }
        // Another request in flight meanwhile: the kept connection stays while it lasts.
        server->setBlob("held", pattern(200000));
        net::Request other;
        other.url = QUrl(server->url(QStringLiteral("/held/held")));
        const auto held = watch(net::send(other));
        const auto outcomes = inSequence(requests);
        QCOMPARE(outcomes.size(), requests.size());
        for (size_t i = 0; i < outcomes.size(); ++i) {
            QVERIFY(outcomes[i]->reply.isNull());
            QCOMPARE(outcomes[i]->finishedCount, 1);
            QVERIFY(outcomes[i]->result.ok());
            QVERIFY(outcomes[i]->chunks == pattern(70000 + qint64(i)));
        }
        QCOMPARE(files.requests(), 4);
        QCOMPARE(files.connections(), reuse ? 1 : 4);
        QCOMPARE(net::stream::idleCount(), reuse ? 1 : 0);
        server->release();
        QVERIFY(endsOnce(*held));
        QVERIFY(held->result.ok());
        QCOMPARE(net::stream::idleCount(), 0);
    }
}

// A kept connection the server closed before answering: the request goes once more on
// a fresh connection. Not when a byte of the reply came, nor on a fresh connection.
void TestNet::streamingRetriesAClosedKeptConnection_data() {
    QTest::addColumn<QByteArray>("second");  // the answer to the kept connection's second
    QTest::addColumn<bool>("secondFirst");   // the second request on a connection of its own
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("requests");
    QTest::newRow("closed before the reply: sent again")
        << QByteArray() << false << End::Ok << 2 << 3;
    QTest::newRow("closed in the reply's head: a failure")
        << QByteArray("HTTP/1.1 20") << false << End::Network << 1 << 2;
    QTest::newRow("a fresh connection closed: a failure")
        << QByteArray() << true << End::Network << 2 << 2;
}

void TestNet::streamingRetriesAClosedKeptConnection() {
    QFETCH(QByteArray, second);
    QFETCH(bool, secondFirst);
    QFETCH(End, end);
    QFETCH(int, connections);
    QFETCH(int, requests);
    RawServer raw([&second, secondFirst](int connection, int request, const QByteArray&) {
        const QByteArray ok = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
        if (secondFirst)
            return connection == 0 ? RawServer::Answer{ok + "abc", true, 0}
                                   : RawServer::Answer{{}, true, 0};
        if (connection == 0 && request == 0) return RawServer::Answer{ok + "abc", false, 0};
        if (connection == 0) return RawServer::Answer{second, true, 0};
        return RawServer::Answer{ok + "def", false, 0};
    });
    net::Request request;
    request.url = QUrl(raw.url(QStringLiteral("/v")));
    request.streaming = true;
    request.headers = {{"Accept-Encoding", "identity"}};
    const auto outcomes = inSequence({request, request});
    QCOMPARE(outcomes.size(), size_t(2));
    QVERIFY(outcomes[0]->result.ok());
    QCOMPARE(outcomes[0]->chunks, QByteArray("abc"));
    QVERIFY(outcomes[1]->reply.isNull());
    QCOMPARE(outcomes[1]->finishedCount, 1);
    QVERIFY2(outcomes[1]->result.end == end, qPrintable(outcomes[1]->result.message));
    if (end == End::Ok) {
        QCOMPARE(outcomes[1]->chunks, QByteArray("def"));
    } else {
        QCOMPARE(outcomes[1]->result.message, QStringLiteral("服务器提前断开了连接"));
        QVERIFY(outcomes[1]->chunks.isEmpty());
    }
    QCOMPARE(raw.connections(), connections);
    QCOMPARE(raw.requests().size(), requests);
}

// A cancel on the own connection ends the reply at once; its connection serves nothing
// more, and the next request gets its bytes whole.
void TestNet::streamingCancel() {
    server->setBlob("big", pattern(300000));
    net::Request request;
    request.url = QUrl(server->url("/held/big"));
    request.streaming = true;
    request.headers = {{"Accept-Encoding", "identity"}};
    const auto out = watch(net::send(request));
    QTRY_COMPARE(out->chunks.size(), 150000);
    QCOMPARE(out->finishedCount, 0);
    out->reply->cancel();
    QCOMPARE(out->finishedCount, 1);
    QCOMPARE(out->result.end, End::Cancelled);
    QCOMPARE(out->result.message, QStringLiteral("请求已取消"));
    QCOMPARE(out->result.status, 200);
    server->release();
    QVERIFY(endsOnce(*out));
    QCOMPARE(out->chunks.size(), 150000);

    request.url = QUrl(server->url("/file/100000"));
    const auto next = watch(net::send(request));
    QVERIFY(endsOnce(*next));
    QVERIFY(next->result.ok());
    QVERIFY(next->chunks == pattern(100000));
    QCOMPARE(server->connections(), 2);

    // A cancel from within a chunk: no byte is handed out after it.
    request.url = QUrl(server->url("/file/3000000"));
    net::Reply* inChunk = net::send(request);
    const auto cut = watch(inChunk);
    connect(inChunk, &net::Reply::chunk, inChunk, [inChunk] { inChunk->cancel(); });
    QVERIFY(endsOnce(*cut));
    QCOMPARE(cut->result.end, End::Cancelled);
    QVERIFY(cut->chunks.size() > 0 && cut->chunks.size() < 3000000);
    QCOMPARE(cut->result.received, qint64(cut->chunks.size()));
}

// https on the own connections: the server's certificate is checked (by name), a
// trusted one serves, a redirect to http is refused before anything is asked there;
// each ends as the access manager's reply does.
void TestNet::streamingOverTls() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS on this system");
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(QSslCertificate(QByteArray(kTrustedCertificate)));
    QSslConfiguration::setDefaultConfiguration(trusting);

    RawServer plain([](int, int, const QByteArray&) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain", false, 0};
    });
    const QByteArray toPlain =
        "HTTP/1.1 302 Found\r\nLocation: " + plain.url(QStringLiteral("/v")).toLatin1() +
        "\r\nContent-Length: 0\r\n\r\n";
    const auto script = [&toPlain](int, int, const QByteArray& head) {
        return head.startsWith("GET /moved ")
                   ? RawServer::Answer{toPlain, false, 0}
                   : RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret", false,
                                       0};
    };
    RawServer trusted(script, serverTls(kTrustedCertificate, kTrustedKey));
    RawServer untrusted(script, serverTls(kOtherCertificate, kOtherKey));

    struct Case {
        const RawServer* server;
        End end;
        QString message;
        QByteArray body;
    };
    const Case cases[] = {
        {&trusted, End::Ok, QString(), "secret"},
        {&trusted, End::Network, QStringLiteral("服务器重定向到了不安全的地址"), {}},
        {&untrusted, End::Network, QStringLiteral("安全连接(SSL)建立失败"), {}},
    };
    for (const Case& c : cases) {
        net::Request request;
        request.url =
            QUrl(c.server->url(c.body.isEmpty() ? QStringLiteral("/moved") : QStringLiteral("/v")));
        request.headers = {{"Accept-Encoding", "identity"}};
        request.streaming = true;
        const auto own = watch(net::send(request));
        QVERIFY(endsOnce(*own));
        request.streaming = false;
        const auto managed = watch(net::send(request));
        QVERIFY(endsOnce(*managed));
        QVERIFY2(own->result.end == c.end,
                 qPrintable(own->result.message + u' ' + own->result.detail));
        QCOMPARE(own->result.message, c.message);
        QCOMPARE(own->chunks, c.body);
        QCOMPARE(own->result.end, managed->result.end);
        QCOMPARE(own->result.code, managed->result.code);
        QCOMPARE(own->result.message, managed->result.message);
        QCOMPARE(own->chunks, managed->chunks);
    }
    QCOMPARE(plain.requests().size(), 0);
    // The own GET and the access manager's each asked the trusted server twice.
    QCOMPARE(trusted.requests().size(), 4);
    QVERIFY(trusted.requests().first().contains("\r\nConnection: Keep-Alive\r\n"));
    QCOMPARE(untrusted.requests().size(), 0);
    QSslConfiguration::setDefaultConfiguration(QSslConfiguration());
}

// With a proxy in effect a download goes through it, as the access manager sends it.
void TestNet::streamingThroughAProxy() {
    RawServer proxy([](int, int, const QByteArray&) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy", false, 0};
    });
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                                     QStringLiteral("127.0.0.1"),
                                                     quint16(QUrl(proxy.url(QString())).port())));
    net::Request request;
    request.url = QUrl(QStringLiteral("http://video.example/v.mp4"));
    request.headers = {{"Accept-Encoding", "identity"}};
    request.streaming = true;
    const auto out = watch(net::send(request));
    const bool ended = endsOnce(*out);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QVERIFY(ended);
    QVERIFY2(out->result.ok(), qPrintable(out->result.message));
    QCOMPARE(out->chunks, QByteArray("via proxy"));
    QCOMPARE(proxy.requests().size(), 1);
    QVERIFY(proxy.requests().first().startsWith("GET http://video.example/v.mp4 HTTP/1.1\r\n"));
}

VIDRAKE_TEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
