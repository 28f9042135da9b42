// The HTTP client against servers on 127.0.0.1: every way a request can end, each
// reported exactly once; replies no client should take; cookies and credentials that
// go only where they belong; the proxy chosen.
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
#include <optional>

#include "core/net/http.h"
#include "core/net/netError.h"
#include "core/net/proxy.h"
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

    // Over TLS with `tls`'s certificate and key when it has them; on `host` (another
    // address of the loopback range is another host to a client).
    explicit RawServer(Script script, const QSslConfiguration& tls = {},
                       const QHostAddress& host = QHostAddress::LocalHost)
        : script_(std::move(script)), secure_(!tls.localCertificate().isNull()), host_(host) {
        if (secure_) {
            auto* server = new QSslServer(this);
            server->setSslConfiguration(tls);
            server_ = server;
        } else {
            server_ = new QTcpServer(this);
        }
        server_->listen(host_);
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("%1://%2:%3%4")
            .arg(secure_ ? "https" : "http", host_.toString())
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
    QHostAddress host_;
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

// The value of header `name` in a request head, or nothing when it has none.
std::optional<QByteArray> headerOf(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

// The request line's target ("/path" or, through a proxy, "http://host/path").
QByteArray targetOf(const QByteArray& head) {
    return head.left(head.indexOf('\r')).split(' ').value(1);
}

QByteArray okReply(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QByteArray redirectTo(const QByteArray& target) {
    return "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
}

// A download's request: of `path` on the file server, or (no path) of what `raw` answers.
net::Request downloadOf(const QString& path, const RawServer& raw, const FileServer& files) {
    net::Request request;
    request.url = QUrl(path.isEmpty() ? raw.url(QStringLiteral("/v.mp4")) : files.url(path));
    request.streaming = true;
    request.headers = {{"Accept-Encoding", "identity"}};
    request.readBufferBytes = 65536;
    request.stallMs = 10000;
    return request;
}

// Chooses `proxy` for the test's requests and goes back to the system's afterwards.
struct ProxyInUse {
    explicit ProxyInUse(const net::Proxy& proxy) { net::useProxy(proxy); }
    ~ProxyInUse() { net::useProxy(net::Proxy{}); }
    ProxyInUse(const ProxyInUse&) = delete;
    ProxyInUse& operator=(const ProxyInUse&) = delete;
};

net::Proxy manualProxy(const QString& address) {
    return net::Proxy::fromSetting(address).value();
}

}  // namespace

class TestNet : public QObject {
    Q_OBJECT

    std::unique_ptr<FileServer> server;

private slots:
    void init() {
        server = std::make_unique<FileServer>();
        net::useProxy(net::Proxy::fromSetting("none").value());
    }
    void cleanup() { server.reset(); }

    void ends_data();
    void ends();
    void cancelEndsAtOnce();
    void streamingHandsOutChunks();
    void networkTexts_data();
    void networkTexts();
    void bodies_data();
    void bodies();
    void badReplies_data();
    void badReplies();
    void keepsConnections();
    void overTls();
    void cookiesGoOnlyWhereTheyBelong();
    void cookiesByDomain();
    void credentialsStayWithTheirOrigin();
    void proxySettings_data();
    void proxySettings();
    void throughTheChosenProxy();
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
    QTest::newRow("redirect to an ftp address")
        << to("ftp://127.0.0.1/x") << 0 << 0 << qint64(-1) << follow << End::Unsupported << 302
        << "不支持的地址类型" << QByteArray();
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
        // A failure's body is kept to tell what went wrong, never handed out as the file.
        QCOMPARE(out->chunks, end == End::Ok ? body : QByteArray());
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

// Every way a body is framed, read back byte for byte; a reply cut short is a failure.
void TestNet::bodies_data() {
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
        << "" << QByteArray("HTTP/1.0 200 OK\r\nServer: old\r\n\r\nold style") << 4 << End::Ok
        << 200 << QByteArray("old style") << qint64(-1) << "";
    QTest::newRow("interim reply skipped")
        << ""
        << QByteArray(
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
        << 0 << End::Ok << 200 << QByteArray("abc") << qint64(3) << "";
    QTest::newRow("204 without a body")
        << "" << QByteArray("HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n") << 0 << End::Ok << 204
        << QByteArray() << qint64(-1) << "";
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
        << qint64(-1) << "服务器提前断开了连接";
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

void TestNet::bodies() {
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
    net::Request request = downloadOf(path, raw, *server);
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
    // A failure's body comes in the Result, never as chunks of the file.
    QCOMPARE(end == End::Http ? r.body : out->chunks, body);
    if (end == End::Http) QVERIFY(out->chunks.isEmpty());
    QCOMPARE(r.received, qint64(body.size()));
    QCOMPARE(r.contentLength, length);
    QVERIFY(largest <= request.readBufferBytes);
    // The head is handed out once it is whole and makes sense.
    QCOMPARE(out->headerCount, end == End::Ok || end == End::Http || !body.isEmpty() ? 1 : 0);
}

// Replies no client should take as a file: each ends once with a clear text, hands out
// no byte of the body (so nothing of it is ever written), and does not hang.
void TestNet::badReplies_data() {
    QTest::addColumn<QString>("path");       // on the file server, or empty
    QTest::addColumn<QByteArray>("reply");   // else what a raw server answers each request
    QTest::addColumn<int>("pieceBytes");     // sent in pieces of this size (0: at once)
    QTest::addColumn<QString>("message");    // of the end, or empty for a success
    QTest::addColumn<QByteArray>("handed");  // the bytes handed out

    const QString unreadable = QStringLiteral("服务器的回复无法识别");
    QTest::newRow("both a transfer coding and a length")
        << ""
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\n")
        << 0 << unreadable << QByteArray();
    QTest::newRow("a transfer coding other than chunked")
        << ""
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\n")
        << 0 << unreadable << QByteArray();
    QTest::newRow("compressed although asked for the bytes as they are")
        << "/gzip/70000" << QByteArray() << 0 << "服务器返回了压缩的数据" << QByteArray();
    QTest::newRow("a length that is no number")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5, 7\r\n\r\nhello") << 0
        << unreadable << QByteArray();
    QTest::newRow("shorter than its length")
        << "/close/100000" << QByteArray() << 0 << "服务器提前断开了连接" << pattern(50000);
    // The length ends the body: the bytes after it are never part of the file.
    QTest::newRow("longer than its length")
        << "" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more") << 0
        << "" << QByteArray("hello");
    QTest::newRow("a byte now and then")
        << ""
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n") + QByteArray(20000, 'x')
        << 1 << "下载速度过低" << QByteArray();
    QTest::newRow("a failure with an endless body")
        << ""
        << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 8000000\r\n\r\n") +
               QByteArray(3 << 20, 'e')
        << 65536 << "服务器返回错误码 503(服务暂不可用)" << QByteArray();
    QTest::newRow("a part, when the whole was asked for")
        << ""
        << QByteArray(
               "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/10\r\n"
               "Content-Length: 5\r\n\r\nhello")
        << 0 << "服务器只返回了文件的一部分" << QByteArray();
    QTest::newRow("a redirect that never ends")
        << "" << redirectTo("/again") << 0 << "重定向次数过多" << QByteArray();
    QTest::newRow("a header line of 1 MB")
        << ""
        << "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(1 << 20, 'h') + "\r\n" +
               "Content-Length: 2\r\n\r\nok"
        << 0 << unreadable << QByteArray();
    QByteArray lines;
    for (int i = 0; i < 100000; ++i) lines += "X-Line: " + QByteArray::number(i) + "\r\n";
    QTest::newRow("100 000 header lines")
        << ""
        << "HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 2\r\n\r\nok" << 0 << unreadable
        << QByteArray();
}

void TestNet::badReplies() {
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceBytes);
    QFETCH(QString, message);
    QFETCH(QByteArray, handed);

    RawServer raw([&reply, pieceBytes](int, int, const QByteArray&) {
        return RawServer::Answer{reply, true, pieceBytes};
    });
    net::Request request = downloadOf(path, raw, *server);
    // (Qt takes seconds to read a head of a megabyte.)
    request.lowSpeedBytes = 8000;
    request.lowSpeedWindowMs = 8000;
    const auto out = watch(net::send(request));

    QVERIFY(endsOnce(*out));
    const net::Result& r = out->result;
    QCOMPARE(r.message, message);
    QCOMPARE(r.ok(), message.isEmpty());
    // The trickle hands out what came before it was given up.
    if (r.end == End::TooSlow)
        QVERIFY(out->chunks.size() < request.lowSpeedBytes &&
                out->chunks.count('x') == out->chunks.size());
    else
        QCOMPARE(out->chunks, handed);
    if (r.end == End::Http) QCOMPARE(r.body.size(), net::kMaxFailureBodyBytes);
    if (message == QStringLiteral("重定向次数过多"))
        QCOMPARE(raw.requests().size(), net::kMaxRedirects + 1);
}

// Requests one after another to one server share its connection (the access manager
// keeps it); a request that says so gets a connection of its own.
void TestNet::keepsConnections() {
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
    }
}

// https: the server's certificate is checked (by name), a trusted one serves, and a
// redirect to http is refused before anything is asked there.
void TestNet::overTls() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS on this system");
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(QSslCertificate(QByteArray(kTrustedCertificate)));
    QSslConfiguration::setDefaultConfiguration(trusting);

    RawServer plain([](int, int, const QByteArray&) {
        return RawServer::Answer{okReply("plain"), false, 0};
    });
    const QByteArray toPlain = redirectTo(plain.url(QStringLiteral("/v")).toLatin1());
    const auto script = [&toPlain](int, int, const QByteArray& head) {
        return targetOf(head) == "/moved" ? RawServer::Answer{toPlain, false, 0}
                                          : RawServer::Answer{okReply("secret"), false, 0};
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
        const auto out = watch(net::send(request));
        QVERIFY(endsOnce(*out));
        QVERIFY2(out->result.end == c.end,
                 qPrintable(out->result.message + u' ' + out->result.detail));
        QCOMPARE(out->result.message, c.message);
        QCOMPARE(out->chunks, c.body);
    }
    QCOMPARE(plain.requests().size(), 0);
    QCOMPARE(trusted.requests().size(), 2);
    QCOMPARE(untrusted.requests().size(), 0);
    QSslConfiguration::setDefaultConfiguration(QSslConfiguration());
}

// Site A (127.0.0.1) is asked with the cookies a resolver handed over and sends the
// request on to site B (127.0.0.2, another host on another port), which sends it back
// to A. B never sees a cookie; A sees its own each time; a secure one never goes over
// http; none is sent as it was named (a raw header).
void TestNet::cookiesGoOnlyWhereTheyBelong() {
    QByteArray back;
    RawServer bServer(
        [&back](int, int, const QByteArray&) {
            return RawServer::Answer{redirectTo(back), false, 0};
        },
        {}, QHostAddress(QStringLiteral("127.0.0.2")));
    if (QUrl(bServer.url(QString())).port() <= 0) QSKIP("127.0.0.2 cannot be listened on here");
    const QByteArray toB = bServer.url(QStringLiteral("/cdn")).toLatin1();
    RawServer aServer([&toB](int, int, const QByteArray& head) {
        return targetOf(head) == "/start" ? RawServer::Answer{redirectTo(toB), false, 0}
                                          : RawServer::Answer{okReply("video"), false, 0};
    });
    back = aServer.url(QStringLiteral("/back")).toLatin1();

    net::Request request;
    request.url = QUrl(aServer.url(QStringLiteral("/start")));
    request.streaming = true;
    request.headers = {{"Accept-Encoding", "identity"},
                       {"Cookie", "sid=abc; lang=zh"},
                       {"Set-Cookie", "tok=s3cret; Domain=127.0.0.1; Path=/; Secure"},
                       {"Set-Cookie", "path=only; Domain=127.0.0.1; Path=/other"}};
    const auto out = watch(net::send(request));
    QVERIFY(endsOnce(*out));
    QVERIFY2(out->result.ok(), qPrintable(out->result.message));
    QCOMPARE(out->chunks, QByteArray("video"));

    QCOMPARE(aServer.requests().size(), 2);
    QCOMPARE(bServer.requests().size(), 1);
    for (const QByteArray& head : aServer.requests())
        QCOMPARE(headerOf(head, "Cookie"), std::optional<QByteArray>("sid=abc; lang=zh"));
    QCOMPARE(headerOf(bServer.requests().first(), "Cookie"), std::nullopt);
    for (const QByteArray& head : aServer.requests() + bServer.requests()) {
        QVERIFY(!head.contains("s3cret"));
        QVERIFY(!head.contains("path=only"));
        QVERIFY(!head.toLower().contains("set-cookie"));
    }
}

// Cookies of a domain go to its subdomains, a host's own only to that host, and
// nothing to another domain. The hosts are names only a proxy knows: the test's proxy
// answers for all of them.
void TestNet::cookiesByDomain() {
    RawServer world([](int, int, const QByteArray& head) {
        const QByteArray target = targetOf(head);
        if (target == "http://www.site.test/v")
            return RawServer::Answer{redirectTo("http://cdn.site.test/v"), false, 0};
        if (target == "http://cdn.site.test/v")
            return RawServer::Answer{redirectTo("http://other.test/v"), false, 0};
        return RawServer::Answer{okReply("end"), false, 0};
    });
    const ProxyInUse proxy(manualProxy(world.url(QString())));
    net::Request request;
    request.url = QUrl(QStringLiteral("http://www.site.test/v"));
    request.headers = {{"Set-Cookie", "wide=1; Domain=.site.test; Path=/"},
                       {"Set-Cookie", "narrow=2; Domain=www.site.test; Path=/"},
                       {"Set-Cookie",
                        "gone=3; Domain=.site.test; Path=/; "
                        "Expires=Wed, 01 Jan 2020 00:00:00 GMT"}};
    const auto out = watch(net::send(request));
    QVERIFY(endsOnce(*out));
    QVERIFY2(out->result.ok(), qPrintable(out->result.message));
    QCOMPARE(world.requests().size(), 3);
    QCOMPARE(headerOf(world.requests()[0], "Cookie"),
             std::optional<QByteArray>("wide=1; narrow=2"));
    QCOMPARE(headerOf(world.requests()[1], "Cookie"), std::optional<QByteArray>("wide=1"));
    QCOMPARE(headerOf(world.requests()[2], "Cookie"), std::nullopt);
}

// Authorization and every other header that may carry a credential go to the origin
// they were named for, and no further after a redirect to another origin (another
// port is another origin) - not even back. Referer and User-Agent go everywhere.
void TestNet::credentialsStayWithTheirOrigin() {
    RawServer other([](int, int, const QByteArray&) {
        return RawServer::Answer{okReply("there"), false, 0};
    });
    const QByteArray toOther = other.url(QStringLiteral("/there")).toLatin1();
    RawServer origin([&toOther](int, int, const QByteArray& head) {
        if (targetOf(head) == "/start") return RawServer::Answer{redirectTo("/same"), false, 0};
        return RawServer::Answer{redirectTo(toOther), false, 0};
    });
    net::Request request;
    request.url = QUrl(origin.url(QStringLiteral("/start")));
    request.headers = {{"Authorization", "Bearer t0k"},
                       {"X-Api-Key", "k3y"},
                       {"Referer", "https://example.com/v/1"},
                       {"User-Agent", "Vidrake-test"}};
    const auto out = watch(net::send(request));
    QVERIFY(endsOnce(*out));
    QVERIFY2(out->result.ok(), qPrintable(out->result.message));
    QCOMPARE(out->result.body, QByteArray("there"));
    QCOMPARE(origin.requests().size(), 2);
    QCOMPARE(other.requests().size(), 1);
    for (const QByteArray& head : origin.requests()) {
        QCOMPARE(headerOf(head, "Authorization"), std::optional<QByteArray>("Bearer t0k"));
        QCOMPARE(headerOf(head, "X-Api-Key"), std::optional<QByteArray>("k3y"));
    }
    const QByteArray& there = other.requests().first();
    QCOMPARE(headerOf(there, "Authorization"), std::nullopt);
    QCOMPARE(headerOf(there, "X-Api-Key"), std::nullopt);
    QCOMPARE(headerOf(there, "Referer"), std::optional<QByteArray>("https://example.com/v/1"));
    QCOMPARE(headerOf(there, "User-Agent"), std::optional<QByteArray>("Vidrake-test"));

    // A header that could split the request is never sent.
    request.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
    const auto split = watch(net::send(request));
    QVERIFY(endsOnce(*split));
    QCOMPARE(split->result.message, QStringLiteral("请求头无效"));
    QCOMPARE(origin.requests().size(), 2);
}

// What the proxy setting reads as: the three choices, and addresses refused with the
// reason.
void TestNet::proxySettings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("setting");  // what it reads as, empty when refused
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << ""
                           << "system"
                           << "";
    QTest::newRow("system") << "System"
                            << "system"
                            << "";
    QTest::newRow("none") << "none"
                          << "none"
                          << "";
    QTest::newRow("http") << " http://proxy.lan:3128 "
                          << "http://proxy.lan:3128"
                          << "";
    QTest::newRow("socks5") << "socks5://127.0.0.1:1080"
                            << "socks5://127.0.0.1:1080"
                            << "";
    const QString shape = QStringLiteral("代理地址应为 http://主机:端口 或 socks5://主机:端口");
    QTest::newRow("https") << "https://proxy.lan:443"
                           << "" << shape;
    QTest::newRow("no scheme") << "proxy.lan:3128"
                               << "" << shape;
    QTest::newRow("no port") << "http://proxy.lan"
                             << "" << shape + QStringLiteral("(缺少端口或端口无效)");
    QTest::newRow("a path") << "http://proxy.lan:3128/x"
                            << "" << shape + QStringLiteral("(地址中不能有路径)");
    QTest::newRow("credentials in the address")
        << "http://me:pw@proxy.lan:3128"
        << "" << QStringLiteral("用户名和密码请填在各自的栏中,不要写进代理地址");
}

void TestNet::proxySettings() {
    QFETCH(QString, text);
    QFETCH(QString, setting);
    QFETCH(QString, error);
    QString why;
    const std::optional<net::Proxy> proxy = net::Proxy::fromSetting(text, &why);
    QCOMPARE(proxy.has_value(), !setting.isEmpty());
    if (proxy) QCOMPARE(proxy->setting(), setting);
    QCOMPARE(why, error);
}

// With a proxy chosen every request goes through it, as an HTTP proxy is asked; with
// none, none does; a proxy that cannot be reached is named in the failure.
void TestNet::throughTheChosenProxy() {
    RawServer proxyServer([](int, int, const QByteArray&) {
        return RawServer::Answer{okReply("via proxy"), false, 0};
    });
    net::Request request;
    request.url = QUrl(server->url(QStringLiteral("/file/100")));
    request.headers = {{"Accept-Encoding", "identity"}};
    request.streaming = true;
    {
        const ProxyInUse proxy(manualProxy(proxyServer.url(QString())));
        const auto out = watch(net::send(request));
        QVERIFY(endsOnce(*out));
        QVERIFY2(out->result.ok(), qPrintable(out->result.message));
        QCOMPARE(out->chunks, QByteArray("via proxy"));
        QCOMPARE(proxyServer.requests().size(), 1);
        QCOMPARE(targetOf(proxyServer.requests().first()), request.url.toEncoded());
    }
    {
        const ProxyInUse proxy(net::Proxy::fromSetting("none").value());
        const auto out = watch(net::send(request));
        QVERIFY(endsOnce(*out));
        QVERIFY(out->result.ok());
        QVERIFY(out->chunks == pattern(100));
        QCOMPARE(proxyServer.requests().size(), 1);
    }
    {
        const QString refusing = testnet::refusingBaseUrl();
        const ProxyInUse proxy(manualProxy(refusing));
        const auto out = watch(net::send(request));
        QVERIFY(endsOnce(*out));
        QCOMPARE(out->result.end, End::Network);
        QCOMPARE(out->result.message,
                 QStringLiteral("无法通过代理服务器 %1 连接").arg(QUrl(refusing).authority()));
    }
}

VIDRAKE_TEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
