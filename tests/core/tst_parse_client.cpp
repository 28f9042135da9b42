/*
 * Sends share links through videoRequest to a local HTTP double and checks the whole way of a
 * reply: the request line, the decoded fields, the stored material, the group's cover, the
 * announcement and the copy uploaded to a cloud double. Each request ends in one callback, failure
 * or success, which an Outcome counts. Most tests set the double's reply, run one extraction and
 * wait for that count, then look into the database and the received requests. Failing cases also
 * check that nothing was stored or uploaded. Re-extraction takes the same route to the service,
 * but hands its result to the caller and stores nothing.
 */
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/leancloud.h"
#include "core/parse/StringUtil.h"
#include "core/parse/videoRequest.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/TestEnv.h"

namespace {

// What the double hands out (references: no order of initialization to rely on).
const QString& kKey = ParseServiceDouble::kKey;
const QString& kToken = ParseServiceDouble::kToken;
// A link in the middle of other text, as people paste it. The address must end at the space behind
// it; what extract() sends is compared with the target built for kLink.
const QString kShare = QStringLiteral(
    "7.43 复制打开抖音，看看【小猫的作品】春天来了 # 猫 https://v.douyin.com/RH7Gvmr/ "
    "复制此链接，打开Dou音搜索，直接观看视频！");
const QString kLink = QStringLiteral("https://v.douyin.com/RH7Gvmr/");
// The exact request line, with parameters in this order and the link encoded once: ':' becomes %3A
// and '/' becomes %2F. Encoding twice would turn each '%' into %25.
const std::string kTarget =
    "/dsp?key=AB12CD34EF56GH78IJ90KL&token=1234567890ABCDEFGHI"
    "&url=https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F";

// What one request delivered through its callbacks.
struct Outcome {
    int failures = 0;
    int successes = 0;
    QString message;
    MaterialObject material{FromRow{}};
    BasicClass basic;
    // Starts at 0, so the -1 expected from a re-extraction must really have been delivered.
    int index = 0;
    int calls() const { return failures + successes; }
};

}  // namespace

class TestParseClient : public QObject {
    Q_OBJECT
private:
    ParseServiceDouble* service = nullptr;
    QTemporaryDir* dir = nullptr;
    LeanCloudDouble* cloud = nullptr;

    // The SynchronousObject records the cloud received, as sent.
    QList<QJsonObject> uploads() const {
        QList<QJsonObject> out;
        for (const auto& r : cloud->received(QStringLiteral("POST"),
                                             QStringLiteral("/1.1/classes/SynchronousObject")))
            out << r.json().toObject();
        return out;
    }

    // Needs an open database with a group marked current, which a newly opened one has. It reads
    // the row anew each time, so a comparison of covers before and after sees the stored state.
    TaskObject currentGroup() { return queryTaskObject(*global::db, "isCurrent == 1")->first(); }
    int materialCount() { return int(queryMaterialObject(*global::db)->size()); }

    // Waits twice: for the shared preferences to exist, then for the name to be readable from the
    // stored file. Without the second wait a request could still find the old user.
    static void logIn(const QString& name) {
        global::initSharedPreferences([name](Preferences* p) { p->setUsername(name); });
        QTRY_VERIFY(global::sharedPreferences);
        QTRY_COMPARE(testenv::storedPreferences().value(prefs::kUsername).toString(), name);
    }

    // Runs one extraction of the share text's first address into the current group
    // and waits for its outcome.
    Outcome extract(const QString& share = kShare) {
        return extractInto(StringUtil::getFirstUrl(share).value_or(QString()), currentGroup());
    }
    // Runs one extraction of `link` into `group` and waits for its outcome.
    static Outcome extractInto(const QString& link, const TaskObject& group) {
        Outcome out;
        videoRequest::request(
            link,
            [&](const QString& m) {
                ++out.failures;
                out.message = m;
            },
            [&](const MaterialObject& m) {
                ++out.successes;
                out.material = m;
            },
            group);
        waitFor(out);
        return out;
    }
    // Waits up to ten seconds for the first callback, then a little longer, so that the counts
    // checked afterwards would include a second one.
    static void waitFor(const Outcome& out) {
        QTRY_VERIFY_WITH_TIMEOUT(out.calls() > 0, 10000);
        QTest::qWait(50);  // a second callback would arrive by now
    }

private slots:
    // Builds the double, the database and the cloud anew for each test and logs in last. Tests may
    // thus count requests and uploads from zero, and a successful extraction is uploaded unless
    // the test removes the user.
    void init() {
        global::resetForTests();
        service = new ParseServiceDouble();
        dir = new QTemporaryDir();
        global::db = global::openDataBaseIn(dir->path());
        // Points the parse settings at the double; tests for unreachable or missing settings
        // change them again afterwards.
        testnet::useServices(*service);
        cloud = new LeanCloudDouble();
        cloud->install();
        logIn(QStringLiteral("alice"));
    }
    void cleanup() {
        delete cloud;
        delete service;
        delete dir;
        global::resetForTests();
    }

    void successStoresMaterialAndMirrorsIt();
    void successWithoutTitleStoresEmptyName();
    void loggedOutExtractionStaysLocal();
    void materialStoredIsAnnounced();
    void failuresStoreNothing_data();
    void failuresStoreNothing();
    void failedStoreIsNoSuccess_data();
    void failedStoreIsNoSuccess();
    void decodeReplyReadsOrRefuses();
    void connectionClosedMidBody();
    void refusedConnection();
    void stalledServiceSaysItTimedOut();
    void cancelStopsTheRequest();
    void missingSettingsSendNothing();
    void nonHttpServiceIsANetworkFailure();
    void reparseSendsStoredLinkAsIs();
    void reparseOfForeignLinkEncodesIt();
    void noSecretInLog();
};

// The reference case: one good reply, followed from the request line to the stored row, the group
// and the upload.
void TestParseClient::successStoresMaterialAndMirrorsIt() {
    service->reply(200, ParseServiceDouble::okBody("小猫的作品", "https://p3.img/cover.jpeg",
                                                   "https://v3.video/play.mp4?a=1&b=2"));
    // Read before the extraction, because storing the material also changes this group's cover.
    const TaskObject group = currentGroup();
    const Outcome out = extract();
    QCOMPARE(out.failures, 0);
    QCOMPARE(out.successes, 1);

    const auto received = service->received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(received[0].method, std::string("GET"));
    QCOMPARE(received[0].path, std::string("/dsp"));
    QCOMPARE(received[0].target, kTarget);

    const auto stored = queryMaterialObject(*global::db);
    QCOMPARE(stored->size(), 1);
    const MaterialObject& m = stored->first();
    // The material handed to the callback is the stored one, so a caller can use its key straight
    // away.
    QCOMPARE(m.key, out.material.key);
    QCOMPARE(m.taskKey, group.key);
    QCOMPARE(m.name, QStringLiteral("小猫的作品"));
    QCOMPARE(m.name_low, m.name);
    QCOMPARE(m.imageUrl, QStringLiteral("https://p3.img/cover.jpeg"));
    QCOMPARE(m.url, QStringLiteral("https://v3.video/play.mp4?a=1&b=2"));
    // The link is kept in its encoded form, which is why a re-extraction can send it without
    // encoding it again.
    QCOMPARE(m.homeUrl, QStringLiteral("https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F"));
    QCOMPARE(m.endStr, QStringLiteral("mp4"));
    QCOMPARE(currentGroup().imageUrl, QStringLiteral("https://p3.img/cover.jpeg"));

    // The upload may still be under way when the success callback runs, so it is waited for.
    QTRY_COMPARE(uploads().size(), 1);
    const QJsonObject up = uploads().first();
    const auto text = [&up](const char* field) {
        return up.value(QLatin1String(field)).toString();
    };
    // Texts and addresses travel in Base64, while the keys and the user name checked below are
    // sent plain.
    QCOMPARE(global::decode_base64(text("homeurl")), m.homeUrl);
    QCOMPARE(global::decode_base64(text("imageurl")), m.imageUrl);
    QCOMPARE(global::decode_base64(text("name")), m.name);
    QCOMPARE(global::decode_base64(text("task_name")), group.name);
    QCOMPARE(global::decode_base64(text("url")), m.url);
    QVERIFY(text("homeurl") != m.homeUrl);  // wrapped, not plain
    QCOMPARE(text("source_key"), m.key);
    QCOMPARE(text("task_key"), group.key);
    QCOMPARE(text("username"), QStringLiteral("alice"));
}

// Fields inside data are read leniently: the missing title and the numeric url both become empty
// text, "i" is taken although it is no full address, and the additional array is ignored. Status,
// msg and data itself are not treated so mildly, as the failure table shows.
void TestParseClient::successWithoutTitleStoresEmptyName() {
    service->reply(200, R"({"status":101,"msg":"ok","data":{"img":"i","url":7,"extra":[1,2]}})");
    const Outcome out = extract();
    QCOMPARE(out.successes, 1);
    const auto stored = queryMaterialObject(*global::db);
    QCOMPARE(stored->size(), 1);
    QCOMPARE(stored->first().name, QString());
    QCOMPARE(stored->first().url, QString());  // not a text: empty
    QCOMPARE(stored->first().imageUrl, QStringLiteral("i"));
}

// Without an account the cloud would keep the material under an empty user name, for
// anyone who holds the application key to read: it stays on this machine.
void TestParseClient::loggedOutExtractionStaysLocal() {
    // Undoes the login of init(). Only the stored file is changed, so the request has to look at
    // the stored name and not at one remembered earlier.
    testenv::storedPreferences().remove(prefs::kUsername);
    service->reply(200, ParseServiceDouble::okBody("未登录时提取", "i", "u"));
    const Outcome local = extract();
    QCOMPARE(local.successes, 1);
    QCOMPARE(materialCount(), 1);

    // A later extraction while logged in is uploaded; it is the only one that is.
    logIn(QStringLiteral("bob"));
    service->reply(200, ParseServiceDouble::okBody("登录后提取", "i", "u"));
    const Outcome mirrored = extract();
    QCOMPARE(mirrored.successes, 1);
    QTRY_COMPARE(uploads().size(), 1);
    // Leaves time for an upload of the first material to turn up late; one look right after the
    // first arrival would miss it.
    QTest::qWait(100);
    QCOMPARE(uploads().size(), 1);
    QCOMPARE(uploads().first().value(QLatin1String("source_key")).toString(),
             mirrored.material.key);
    QCOMPARE(uploads().first().value(QLatin1String("username")).toString(), QStringLiteral("bob"));
    // Counts every record posted under the classes path, so an upload into some other class would
    // be found too.
    QCOMPARE(cloud->received(QStringLiteral("POST"), QStringLiteral("/1.1/classes/")).size(), 1);
}

// Pages that show the group learn of the new material from the one notifier.
void TestParseClient::materialStoredIsAnnounced() {
    QList<QPair<QString, QString>> announced;
    // The connection is kept so that it can be cut at the end: its context object outlives this
    // test, but the list it writes to does not.
    const QMetaObject::Connection c =
        connect(&DataEvents::instance(), &DataEvents::materialStored, this,
                [&](const QString& key, const QString& groupKey) {
                    announced.append({key, groupKey});
                });
    service->reply(200, ParseServiceDouble::okBody("t", "i", "u"));
    const Outcome out = extract();
    // A reply with an error status stores nothing and must therefore add nothing to the
    // announcements.
    service->reply(200, R"({"status":102,"msg":"x","data":{}})");
    QCOMPARE(extract().failures, 1);
    disconnect(c);
    QCOMPARE(out.successes, 1);
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().first, out.material.key);
    QCOMPARE(announced.first().second, currentGroup().key);
}

// Each row gives a status code, a body, the message for the user and, where there is one, the
// reason for the log. The rows first vary the status inside the body, then the HTTP status around
// a good body, then the shape of the body under HTTP 200.
void TestParseClient::failuresStoreNothing_data() {
    QTest::addColumn<int>("http");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");  // expected prefix, or whole text
    QTest::addColumn<QString>("detail");   // the technical reason, for the log only

    // A reply that would succeed under HTTP 200, so the rows using it can fail only because of
    // their status code.
    const QByteArray ok = QByteArray::fromStdString(ParseServiceDouble::okBody("t", "i", "u"));
    QTest::newRow("service error status")
        << 200 << QByteArray(R"({"status":102,"msg":"x","data":{}})") << "解析错误码:102"
        << "";
    QTest::newRow("negative status")
        << 200 << QByteArray(R"({"status":-1,"msg":"x","data":{}})") << "解析错误码:-1"
        << "";
    // Not every code in the 200 range will do: 202 is refused although its body is good, with a
    // wording different from the one for 300 and above.
    QTest::newRow("http 202") << 202 << ok << "请求失败错误码:202"
                              << "";
    QTest::newRow("http 300") << 300 << ok << "网络请求错误:服务器返回错误码 300(未完成的重定向)"
                              << "";
    QTest::newRow("http 304") << 304 << ok
                              << "网络请求错误:服务器返回错误码 304(服务器没有发送内容)"
                              << "";
    QTest::newRow("http 399") << 399 << ok << "网络请求错误:服务器返回错误码 399(未完成的重定向)"
                              << "";
    // For 404 and 500 only the beginning of the message is compared.
    QTest::newRow("http 404") << 404 << ok << "网络请求错误:"
                              << "";
    QTest::newRow("http 500") << 500 << ok << "网络请求错误:"
                              << "";
    QTest::newRow("not json") << 200 << QByteArray("<html>502 Bad Gateway</html>")
                              << "网络请求错误:解析服务回复格式错误"
                              << "JSON 解析失败";
    QTest::newRow("empty body") << 200 << QByteArray() << "网络请求错误:解析服务回复格式错误"
                                << "JSON 解析失败";
    QTest::newRow("json array") << 200 << QByteArray("[101]") << "网络请求错误:解析服务回复格式错误"
                                << "回复不是 JSON 对象";
    QTest::newRow("data null") << 200 << QByteArray(R"({"status":101,"msg":"ok","data":null})")
                               << "网络请求错误:解析服务回复格式错误"
                               << "回复的 data 不是对象";
    QTest::newRow("data missing") << 200 << QByteArray(R"({"status":101,"msg":"ok"})")
                                  << "网络请求错误:解析服务回复格式错误"
                                  << "回复的 data 不是对象";
    // The number 101 written as text is no status: the type is checked and not converted.
    QTest::newRow("status as text") << 200 << QByteArray(R"({"status":"101","msg":"ok","data":{}})")
                                    << "网络请求错误:解析服务回复格式错误"
                                    << "回复的 status 不是整数";
    QTest::newRow("status fractional")
        << 200 << QByteArray(R"({"status":101.5,"msg":"ok","data":{}})")
        << "网络请求错误:解析服务回复格式错误"
        << "回复的 status 不是整数";
    QTest::newRow("msg missing") << 200 << QByteArray(R"({"status":101,"data":{}})")
                                 << "网络请求错误:解析服务回复格式错误"
                                 << "回复的 msg 不是文本";
    QTest::newRow("msg not text") << 200 << QByteArray(R"({"status":101,"msg":1,"data":{}})")
                                  << "网络请求错误:解析服务回复格式错误"
                                  << "回复的 msg 不是文本";
    // The first half of a good reply, as a broken transfer might leave it.
    QTest::newRow("truncated json")
        << 200 << ok.left(ok.size() / 2) << "网络请求错误:解析服务回复格式错误"
        << "JSON 解析失败";
    QTest::newRow("invalid utf-8")
        << 200
        << QByteArray("{\"status\":101,\"msg\":\"\xff\xfe\",\"data\":{\"title\":\"\xc3\x28\"}}")
        << "网络请求错误:解析服务回复格式错误"
        << "";
    // A hundred thousand open brackets must end as a plain parse failure, not exhaust the stack.
    QTest::newRow("deep nesting") << 200 << (QByteArray(100000, '[') + QByteArray(100000, ']'))
                                  << "网络请求错误:解析服务回复格式错误"
                                  << "JSON 解析失败";
    // Well-formed apart from its length: the title alone is 1024 bytes over the limit, so nothing
    // but the size check can refuse it.
    QByteArray huge = R"({"status":101,"msg":"ok","data":{"title":")";
    huge += QByteArray(videoRequest::kMaxReplyBytes + 1024, 'a') + R"("}})";
    QTest::newRow("huge") << 200 << huge << "网络请求错误:回复内容过大"
                          << "";
}

// Runs one failing extraction and checks that it left no trace: no material, no new cover, no
// upload and no second request. The message must begin as expected, and neither key nor token may
// appear in it.
void TestParseClient::failuresStoreNothing() {
    QFETCH(int, http);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    service->reply(http, body.toStdString());
    const QString coverBefore = currentGroup().imageUrl;
    LogCapture log;
    const Outcome out = extract();
    QCOMPARE(out.successes, 0);
    QCOMPARE(out.failures, 1);
    QVERIFY2(out.message.startsWith(message), qPrintable(out.message));
    // Redirect codes must match in full, because their wording tells an unfinished redirect from a
    // reply without content.
    if (http >= 300 && http < 400) QCOMPARE(out.message, message);
    // Where the row has a technical reason, the user's message is exactly the general one and the
    // reason is found only in the log.
    if (!detail.isEmpty()) {  // the user reads what happened, the log why
        QCOMPARE(out.message, message);
        QVERIFY2(log.contains(detail), qPrintable(log.text()));
    }
    QVERIFY(!out.message.contains(kKey) && !out.message.contains(kToken));
    QCOMPARE(materialCount(), 0);
    QCOMPARE(currentGroup().imageUrl, coverBefore);
    QCOMPARE(uploads().size(), 0);
    const auto received = service->received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(received[0].target, kTarget);
}

// The rows reach a failing store in different ways. The first two end in the same message, since
// for the user a read-only file and a session that refuses writes are the same.
void TestParseClient::failedStoreIsNoSuccess_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("database file opened read-only") << "read-only"
                                                    << "数据库错误:数据库为只读";
    QTest::newRow("writes refused by the session") << "query-only"
                                                   << "数据库错误:数据库为只读";
    QTest::newRow("disk full at the insert") << "full"
                                             << "数据库错误:磁盘空间不足";
    QTest::newRow("database not ready") << "none"
                                        << "数据库错误:数据库尚未就绪";
}

// When the material cannot be stored, the extraction fails with the reason, nothing
// is stored and nothing is sent to the cloud.
void TestParseClient::failedStoreIsNoSuccess() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    // A long title needs pages of its own, so a full file refuses the insert while the
    // group's new cover still fits where the old one was.
    service->reply(200, ParseServiceDouble::okBody(std::string(60000, 't'), "i", "u"));
    // Fetched while the database still works, since the last case leaves none to ask.
    const TaskObject group = currentGroup();
    const QString file = global::db->path();
    if (how == "read-only") {
        // Opens the same folder again, now read-only, so the group read above is also found in
        // this database.
        global::db = global::openDataBaseIn(dir->path(), true);
        QVERIFY(global::db && global::db->isReadOnly());
    } else if (how == "query-only") {
        // Changes this connection only: reads go on and writes are refused, while the file itself
        // stays writable.
        QCOMPARE(global::db->execute("PRAGMA query_only = 1"), QString());
    } else if (how == "full") {
        // SQLite does not lower this limit below the present size, so 1 means that the file may
        // not grow any more. With pages of 4096 bytes the title of 60000 characters would need
        // about 15 new ones.
        QCOMPARE(global::db->execute("PRAGMA max_page_count = 1"), QString());
    } else {
        global::db = nullptr;
    }

    LogCapture log;
    const Outcome out = extractInto(kLink, group);
    QCOMPARE(out.successes, 0);
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.message, message);
    QVERIFY(log.contains(message));
    // The service is asked in each case, even without a database: the store fails only after the
    // reply has arrived.
    QCOMPARE(service->received().size(), size_t(1));
    QCOMPARE(uploads().size(), 0);

    QString error;
    // Looks at the file through a connection of its own, since the global one may be gone or
    // restricted by now.
    const auto reader = Database::open(file, &error, Database::OpenMode::ReadOnly);
    QVERIFY2(reader, qPrintable(error));
    QCOMPARE(queryMaterialObject(*reader)->size(), 0);
}

// Calls the decoder directly, without a request. An empty return value means success, any other
// text is the reason for the refusal.
void TestParseClient::decodeReplyReadsOrRefuses() {
    videoRequest::ParseReply reply;
    QCOMPARE(videoRequest::decodeReply(
                 R"({"status":101,"msg":"","data":{"title":"标题","img":"i","url":3}})", &reply),
             QString());
    QCOMPARE(reply.status, qint64(101));
    QCOMPARE(reply.title, QStringLiteral("标题"));
    QCOMPARE(reply.img, QStringLiteral("i"));
    QCOMPARE(reply.url, QString());

    // A refused reply leaves what was there.
    for (const QByteArray& body :
         {QByteArray("{"), QByteArray(R"({"status":"1","msg":"","data":{}})"),
          QByteArray(R"({"status":1,"msg":"","data":[]})")}) {
        // The last body has a valid status of 1 and fails only at data. That the status still
        // reads 0 shows that nothing is written to the reply before all of it has been checked.
        videoRequest::ParseReply kept;
        kept.title = "kept";
        QVERIFY(!videoRequest::decodeReply(body, &kept).isEmpty());
        QCOMPARE(kept.status, qint64(0));
        QCOMPARE(kept.title, QStringLiteral("kept"));
    }
}

void TestParseClient::connectionClosedMidBody() {
    const std::string body = ParseServiceDouble::okBody("t", "i", "u");
    service->setHandler([body](const httplib::Request&, httplib::Response& res) {
        // Announces twice the real length. The first call sends the whole body at offset 0, the
        // second finds a larger offset and gives up, which closes the connection. What arrived is
        // valid JSON by itself, so only the missing length gives the failure away.
        res.set_content_provider(body.size() * 2, "application/json",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // hang up half way
                                     sink.write(body.data(), body.size());
                                     return true;
                                 });
    });
    const Outcome out = extract();
    QCOMPARE(out.failures, 1);
    QVERIFY2(out.message.startsWith("网络请求错误:"), qPrintable(out.message));
    QCOMPARE(materialCount(), 0);
}

void TestParseClient::refusedConnection() {
    // Only the address changes; key and token stay set, so the request is really tried and not
    // stopped for missing settings.
    ServiceSettings::current().parseBaseUrl = testnet::refusingBaseUrl();
    const Outcome out = extract();
    QCOMPARE(out.failures, 1);
    // The reason in plain words, without the request's address.
    QCOMPARE(out.message, QStringLiteral("网络请求错误:无法连接服务器(连接被拒绝)"));
    QCOMPARE(materialCount(), 0);
    QCOMPARE(service->received().size(), size_t(0));
}

// The wait is the setting (here from its environment variable), and its end is
// worded as a time-out, not as a cancel the user never made.
void TestParseClient::stalledServiceSaysItTimedOut() {
    // Starts empty, so variables set on the machine that runs the test have no influence.
    QProcessEnvironment env;
    env.insert("VIDRAKE_PARSE_BASE_URL", service->baseUrl());
    env.insert("VIDRAKE_PARSE_KEY", kKey);
    env.insert("VIDRAKE_PARSE_TOKEN", kToken);
    env.insert("VIDRAKE_PARSE_STALL_TIMEOUT_MS", "300");
    // Loaded without a settings file: the values come from the variables above or from the
    // defaults.
    ServiceSettings::current() = ServiceSettings::load(QString(), env);
    QCOMPARE(ServiceSettings::current().parseStallTimeoutMs, 300);
    // Keeps the request open without an answer, so the 300 ms run out; the message gives them as
    // 0.3 seconds.
    service->hold();
    const Outcome out = extract();
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.message, QStringLiteral("网络请求错误:请求超时(服务器 0.3 秒内没有回复)"));
    // Set before the release, so the held request is answered with a good reply, which would be
    // stored if the time-out had not really ended it.
    service->reply(200, ParseServiceDouble::okBody("late", "i", "u"));
    service->release();
    QTest::qWait(300);  // the late reply changes nothing
    QCOMPARE(out.calls(), 1);
    QCOMPARE(materialCount(), 0);
    QCOMPARE(uploads().size(), 0);
}

// A request the user gave up on ends as cancelled: even when the service answers
// afterwards, nothing is stored or uploaded. Cancelling an ended request does nothing.
void TestParseClient::cancelStopsTheRequest() {
    service->hold();
    Outcome out;
    // The function returned here cancels this request. It may be kept and called after the end, as
    // happens further down.
    const videoRequest::Cancel cancel = videoRequest::request(
        kLink,
        [&](const QString& m) {
            ++out.failures;
            out.message = m;
        },
        [&](const MaterialObject&) { ++out.successes; }, currentGroup());
    // Makes sure the request is already with the service, so the cancel meets a running transfer
    // and not one that has yet to start.
    QTRY_COMPARE(service->received().size(), size_t(1));
    cancel();
    waitFor(out);
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.message, QStringLiteral("网络请求错误:请求已取消"));
    service->reply(200, ParseServiceDouble::okBody("取消后才到", "i", "u"));
    service->release();
    QTest::qWait(300);
    cancel();
    QCOMPARE(out.calls(), 1);
    QCOMPARE(materialCount(), 0);
    QCOMPARE(uploads().size(), 0);

    // The same for a re-extraction.
    service->hold();
    Outcome again;
    const videoRequest::Cancel stop = videoRequest::request_homeurl(
        "https%3A%2F%2Fx",
        [&](const QString& m) {
            ++again.failures;
            again.message = m;
        },
        [&](const BasicClass&, int) { ++again.successes; });
    // The double counts since init(), so the re-extraction is its second request.
    QTRY_COMPARE(service->received().size(), size_t(2));
    stop();
    waitFor(again);
    QCOMPARE(again.successes, 0);
    QCOMPARE(again.message, QStringLiteral("网络请求错误:请求已取消"));
    // Nothing should still be held when cleanup() deletes the double.
    service->release();
}

void TestParseClient::missingSettingsSendNothing() {
    // The parse service asked for (VIDRAKE_PARSE_ENGINE=service): without it missing
    // settings resolve locally.
    QProcessEnvironment env;
    env.insert("VIDRAKE_PARSE_ENGINE", "service");
    // Only the engine is taken from the loaded settings; address, key and token still point to the
    // double and are blanked one at a time below.
    ServiceSettings::current().parseEngine = ServiceSettings::load({}, env).parseEngine;
    for (auto field : {&ServiceSettings::parseBaseUrl, &ServiceSettings::parseKey,
                       &ServiceSettings::parseToken}) {
        const ServiceSettings saved = ServiceSettings::current();
        // A single blank field is enough to stop the request, and the message is the same
        // whichever of them is missing.
        ServiceSettings::current().*field = QString();
        const Outcome out = extract();
        // Restored before the checks, so the next round again lacks one field only.
        ServiceSettings::current() = saved;
        QCOMPARE(out.failures, 1);
        QCOMPARE(out.message, QStringLiteral("网络请求错误:未配置解析服务:请在 services.ini 的 "
                                             "[parse] 中填写 base_url、key 和 token"));
    }
    QCOMPARE(service->received().size(), size_t(0));
    QCOMPARE(materialCount(), 0);
}

// A service address that is no web address (a local file holding a good reply) gives
// no HTTP status at all: a network failure, nothing stored.
void TestParseClient::nonHttpServiceIsANetworkFailure() {
    // Named after the path the client asks for: the base address followed by /dsp leads to this
    // file, so the reply can be read and only its HTTP status is lacking.
    QFile reply(dir->filePath("dsp"));
    QVERIFY(reply.open(QIODevice::WriteOnly));
    reply.write(QByteArray::fromStdString(ParseServiceDouble::okBody("t", "i", "u")));
    reply.close();
    ServiceSettings::current().parseBaseUrl = QUrl::fromLocalFile(dir->path()).toString();
    const Outcome out = extract();
    QCOMPARE(out.successes, 0);
    QCOMPARE(out.message, QStringLiteral("网络请求错误:服务器的回复无法识别"));
    QCOMPARE(materialCount(), 0);
    QCOMPARE(uploads().size(), 0);
}

// Sends a stored, already encoded link three times: with a good reply, with a malformed one and
// with an error status. The new addresses go to the callback alone, and it is left to the caller
// to update a row.
void TestParseClient::reparseSendsStoredLinkAsIs() {
    service->reply(200,
                   ParseServiceDouble::okBody("新", "https://new/cover.jpg", "https://new/v.mp4"));
    Outcome out;
    videoRequest::request_homeurl(
        "https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F",
        [&](const QString& m) {
            ++out.failures;
            out.message = m;
        },
        [&](const BasicClass& b, int i) {
            ++out.successes;
            out.basic = b;
            out.index = i;
        });
    waitFor(out);
    QCOMPARE(out.successes, 1);
    QCOMPARE(out.basic.url, QStringLiteral("https://new/v.mp4"));
    QCOMPARE(out.basic.image, QStringLiteral("https://new/cover.jpg"));
    QVERIFY(!out.basic.isCheck);
    QCOMPARE(out.index, -1);
    // The same line that a first extraction of this link sends.
    QCOMPARE(service->received().at(0).target, kTarget);  // encoded once, not twice
    QCOMPARE(materialCount(), 0);
    QCOMPARE(uploads().size(), 0);

    // The status is text here, so the reply is refused for its form before the value 101 counts.
    service->reply(200, R"({"status":"101","msg":"ok","data":{}})");
    Outcome bad;
    videoRequest::request_homeurl(
        "https%3A%2F%2Fx",
        [&](const QString& m) {
            ++bad.failures;
            bad.message = m;
        },
        [&](const BasicClass&, int) { ++bad.successes; });
    waitFor(bad);
    QCOMPARE(bad.failures, 1);
    QCOMPARE(bad.message, QStringLiteral("网络请求错误:解析服务回复格式错误"));

    service->reply(200, R"({"status":103,"msg":"ok","data":{}})");
    Outcome refused;
    videoRequest::request_homeurl(
        "https%3A%2F%2Fx",
        [&](const QString& m) {
            ++refused.failures;
            refused.message = m;
        },
        [&](const BasicClass&, int) { ++refused.successes; });
    waitFor(refused);
    QCOMPARE(refused.message, QStringLiteral("解析错误码:103"));
}

void TestParseClient::reparseOfForeignLinkEncodesIt() {
    // A stored address that is not in encoded form cannot add query keys.
    Outcome out;
    videoRequest::request_homeurl(
        "https://x.y/a b&key=EVIL#frag",
        [&](const QString& m) {
            ++out.failures;
            out.message = m;
        },
        [&](const BasicClass&, int) { ++out.successes; });
    waitFor(out);
    QCOMPARE(out.successes, 1);
    // All of the text stays inside the url value: the space becomes %20, '&' %26, '=' %3D and '#'
    // %23. Left as they are, '&' would start a second key and '#' would cut off the rest as a
    // fragment.
    QCOMPARE(service->received().at(0).target,
             std::string("/dsp?key=AB12CD34EF56GH78IJ90KL&token=1234567890ABCDEFGHI"
                         "&url=https%3A%2F%2Fx.y%2Fa%20b%26key%3DEVIL%23frag"));
}

// Makes a successful request, one answered with 404 and one refused at the connection, since each
// is logged on a different way through the client.
void TestParseClient::noSecretInLog() {
    LogCapture log;
    service->reply(200, ParseServiceDouble::okBody("t", "i", "u"));
    QCOMPARE(extract().successes, 1);
    // Qt's own error text for such a reply quotes the full address, query included, so this is a
    // way for key and token to reach the log.
    service->reply(404, "not here");
    QCOMPARE(extract().failures, 1);
    ServiceSettings::current().parseBaseUrl = testnet::refusingBaseUrl();
    QCOMPARE(extract().failures, 1);

    // At least one line for each of the requests; without this check an empty log would pass the
    // ones below.
    QVERIFY(log.count("解析请求:") >= 3);  // the request lines are there ...
    QVERIFY(log.contains("***"));
    QVERIFY(!log.contains(kKey));    // ... without the key
    QVERIFY(!log.contains(kToken));  // ... or the token
}

// As the test class is declared in this source file, its generated meta-object code has to be
// included after it.
VIDRAKE_TEST_GUILESS_MAIN(TestParseClient)
#include "tst_parse_client.moc"
