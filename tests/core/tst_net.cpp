// The HTTP client against a file server on 127.0.0.1: every way a request can end,
// each reported exactly once.
#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <memory>

#include "core/net/http.h"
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
    QFETCH(QString, address);
    QFETCH(int, stallMs);
    QFETCH(int, deadlineMs);
    QFETCH(qint64, maxBytes);
    QFETCH(net::Redirects, redirects);
    QFETCH(End, end);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QByteArray, body);

    net::Request request;
    address.replace(QStringLiteral("SERVER"), server->url(QString()));
    request.url = QUrl(address.startsWith(u'/') ? server->url(address) : address);
    request.stallMs = stallMs;
    request.deadlineMs = deadlineMs;
    request.maxBytes = maxBytes;
    request.redirects = redirects;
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

VIDRAKE_TEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
