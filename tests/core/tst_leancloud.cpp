#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <utility>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/cloud/cloudReply.h"
#include "core/cloud/leancloud.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/TestEnv.h"

namespace {

// The "+" and "@" need escaping in a query, while "." and "-" stay as they are. The encoded form
// below is what the query tests expect on the wire, so the two constants must change together.
const QString kAccount = QStringLiteral("a.b-c+d@e.com");
const QString kEncodedAccount = QStringLiteral("a.b-c%2Bd%40e.com");
// The text is Pw-4"x\y. Its quote and backslash both need JSON escaping, so a body built by plain
// concatenation would not match the expected request in wireForm_data().
const QString kPassword = QStringLiteral("Pw-4\"x\\y");
// Stands for this client in the LoginObject records: a record whose "only" equals it is this
// client's own.
const QString kOnly = QStringLiteral("1700000000123");
const QString kOs = QStringLiteral("Windows,Windows电脑");
// The first comma is ASCII and the second is full-width. Messages are compared character by
// character, so both must stay exactly as they are.
const QString k219 = QStringLiteral("登录失败次数过多,请15分钟后再试，或者通过忘记密码重设密码");

// What one operation handed to its callback.
struct Result {
    // Tests expect exactly 1. A value of 0 means that the wait ran out, and 2 or more that the
    // callback was repeated.
    int calls = 0;
    // For callbacks that pass a bool this is that bool, which for the uploads can be true beside a
    // failure message. For callbacks that pass just a failure text it is true when the text is
    // empty.
    bool ok = false;
    QString message;
    QList<BasicClass> entries;
    // Like listed and entries, filled by loadLoginObject alone. Other operations leave the
    // defaults.
    bool full = false;
    bool listed = false;
    QJsonArray results;
    // Written by the flag callback in run() and by no other, so operations with a different
    // callback keep this initial true.
    bool onMainThread = true;
};

// Keeps toast texts in order, so that a test can compare the whole list and notice an extra one.
// The other overrides do nothing: no dialog opens, and the callbacks handed to them are not
// called.
class ToastRecorder final : public UiPort {
public:
    QStringList toasts;
    void toast(const QString& text) override { toasts << text; }
    void showProgress(const QString&, std::function<void()>) override {}
    void dismissProgress() override {}
    void askSaveFolder(const QString&, std::function<void(const QString&)>) override {}
};

// Gives one comparable text per request. The line break is added even when the body is empty,
// which is why the GET and DELETE expectations in wireForm_data() end in "\n".
QString sent(const LeanCloudDouble::Request& r) {
    return r.method + QLatin1Char(' ') + QString::fromUtf8(r.target) + QLatin1Char('\n') +
           QString::fromUtf8(r.body);
}

// The name is stored in encoded form, as the tests decode it again after a listing. The fields
// left out here are not looked at by the tests that use this record.
QJsonObject sync(const QString& user, const QString& name) {
    return QJsonObject{{"username", user}, {"name", global::encode_base64(name)}};
}

// clientEntries() shows how a listing maps these fields: "os" becomes an entry's title and "only"
// its value.
QJsonObject login(const QString& user, const QString& only, const QString& os) {
    return QJsonObject{{"username", user}, {"os", os}, {"only", only}};
}

}  // namespace

// Holds the server and toast recorder shared by the tests. Each private slot without the _data
// suffix is a test, except the four that Qt Test calls by name for set-up and clean-up.
class TestLeanCloud : public QObject {
    Q_OBJECT
private:
    // Owned by this class: init() creates it and cleanup() deletes it, so it is null between
    // tests.
    LeanCloudDouble* cloud = nullptr;
    // One recorder serves the whole run. init() empties its list, so toasts do not carry over from
    // one test to the next.
    ToastRecorder ui;

    // Starts one operation of the cloud module by name, with the test's account, and
    // waits for its callback. Every callback must come later, never inside the call.
    Result run(const QString& op, const QString& account = kAccount,
               const QString& password = kPassword) {
        Result r;
        // Takes ok and message as two independent values. Deriving one from the other would hide
        // the uploads' habit of reporting ok together with a failure text.
        const auto flag = [&r](bool ok, const QString& m) {
            ++r.calls;
            r.ok = ok;
            r.message = m;
            r.onMainThread = QThread::currentThread() == qApp->thread();
        };
        // These callbacks have no flag: an empty failure text is the sign of success, even when
        // the results are empty too.
        const auto records = [&r](const QJsonArray& results, const QString& failure) {
            ++r.calls;
            r.ok = failure.isEmpty();
            r.message = failure;
            r.results = results;
        };
        const auto failure = [&r](const QString& m) {
            ++r.calls;
            r.ok = m.isEmpty();
            r.message = m;
        };
        if (op == "register") {
            leancloud::registerUsername(flag, password, account);
        } else if (op == "login") {
            leancloud::loginUsername(flag, password, account);
        } else if (op == "forget") {
            leancloud::forgetPassWord(flag, account);
        } else if (op == "isExistLoginObject") {
            // The answer is a bare bool, so r.message stays empty and a failed check looks like
            // "does not exist". missingSettingsSendNothing() treats the two existence checks apart
            // for this reason.
            leancloud::isExistLoginObject(kOnly, [&r](bool exists) {
                ++r.calls;
                r.ok = exists;
            });
        } else if (op == "isWriteLoginObject") {
            leancloud::isWriteLoginObject(kOnly, [&r](bool exists) {
                ++r.calls;
                r.ok = exists;
            });
        } else if (op == "loadLoginObject") {
            leancloud::loadLoginObject(
                [&r](const QList<BasicClass>& entries, bool full, bool listed, const QString& m) {
                    ++r.calls;
                    r.ok = m.isEmpty();
                    r.message = m;
                    r.entries = entries;
                    r.full = full;
                    r.listed = listed;
                },
                kOnly, account);
        } else if (op == "createLoginObject") {
            leancloud::createLoginObject(flag, kOnly, kOs, account);
        } else if (op == "deleteLoginObject") {
            // The same objectId stands at the end of the DELETE path expected by the deleteLogin
            // row of wireForm_data().
            leancloud::deleteLoginObject(QStringLiteral("5f0c1d2e3a4b5c6d7e8f9012"),
                                         [&r](const QString& m) {
                                             ++r.calls;
                                             r.ok = m.isEmpty();
                                             r.message = m;
                                         });
        } else if (op == "createSynchronousObject") {
            // Each short text marks one argument, since the argument order differs from the order
            // in the body. On the wire "H" is homeurl, "I" imageurl, "N" name, "K" source_key,
            // "TK" task_key, "TN" task_name and "V" url, so two swapped arguments are noticed.
            leancloud::createSynchronousObject("H", "I", "N", flag, "K", "TK", "TN", "V", account);
        } else if (op == "createTaskGroupObject") {
            leancloud::createTaskGroupObject("K", QStringLiteral("组"), flag, account);
        } else if (op == "loadSynchronousObject") {
            leancloud::loadSynchronousObject(records, account);
        } else if (op == "loadTaskGroupObject") {
            leancloud::loadTaskGroupObject(records, account);
        } else if (op == "deleteSynchronousObject") {
            leancloud::deleteSynchronousObject(failure, account);
        } else if (op == "createFeedBackObject") {
            leancloud::createFeedBackObject(QStringLiteral("意见"), flag, account);
        } else {
            // Aborts the whole test program, so a misspelt operation name cannot pass for a call
            // that did not answer.
            qFatal("unknown operation");
        }
        // run() has not spun the event loop yet, so a count above 0 means that the callback ran
        // before the call returned. Callers may rely on finishing their own set-up first.
        if (r.calls != 0) qFatal("a callback ran inside the call");
        // Spins the event loop for at most 15 seconds. On a time-out the result goes back with
        // calls at 0, and the caller's check on calls fails instead of the program hanging. The
        // time-outs that tests set for themselves, 300 to 5000 ms, lie well below this limit.
        if (!QTest::qWaitFor([&r] { return r.calls > 0; }, 15000)) return r;
        QTest::qWait(20);  // a second callback would arrive by now
        return r;
    }

    // Each name must match a branch of run(). An operation added there has to be added here as
    // well, or the header test and the missing-settings test will not cover it.
    static QStringList allOperations() {
        return {"register",
                "login",
                "forget",
                "isExistLoginObject",
                "isWriteLoginObject",
                "loadLoginObject",
                "createLoginObject",
                "deleteLoginObject",
                "createSynchronousObject",
                "createTaskGroupObject",
                "loadSynchronousObject",
                "loadTaskGroupObject",
                "deleteSynchronousObject",
                "createFeedBackObject"};
    }

private slots:
    void initTestCase() { UiPort::install(&ui); }
    // Takes the recorder out before this object, and the recorder inside it, is destroyed.
    void cleanupTestCase() { UiPort::install(nullptr); }
    void init() {
        // The settings are shared by the whole process, and several tests change the base address,
        // the keys or the time-outs. The reset stands before install() so that it cannot wipe
        // anything the server sets up there.
        ServiceSettings::current() = ServiceSettings();
        cloud = new LeanCloudDouble();
        cloud->install();
        ui.toasts.clear();
    }
    // Qt Test calls this after a failed check as well, so planted failures, hung requests and
    // records end with the test that made them.
    void cleanup() {
        delete cloud;
        cloud = nullptr;
    }

    // Qt Test pairs a test with its rows by the _data suffix and runs the test once per row, with
    // init() and cleanup() around each one. Renaming one half of a pair means renaming the other.
    void replyReader_data();
    void replyReader();
    void failureReadings_data();
    void failureReadings();
    void noReplyIsTheNetworkReading_data();
    void noReplyIsTheNetworkReading();
    void wireForm_data();
    void wireForm();
    void onlyTheThreeHeadersAndANewConnectionEachTime();
    void whereQueryMatchesTheAccount();
    void accountCallsSucceed();
    void limits();
    void clientEntries_data();
    void clientEntries();
    void createLoginObjectWritesOnce();
    void absentClassIsAnEmptyListing();
    void malformedListings_data();
    void malformedListings();
    void stallEndsThroughTheNetworkReading();
    void baseAddressMustBeHttps_data();
    void baseAddressMustBeHttps();
    void missingSettingsSendNothing_data();
    void missingSettingsSendNothing();
    void stallSetting();
    void deadlineEndsATricklingReply();
    void cancelWaitingEndsTheCallsBehindAMask();
    void batchWithItemErrors();
    void clearing_data();
    void clearing();
    void clearingSkipsRecordsWithoutId();
    void groupDeletionPagesAndBatches();
    void taskGroupWrapsNameAndCover();
    void secretsStayOutOfTheLog();
};

// The pure reader: every (status, body) pair ends in one outcome.
// clang-format off
void TestLeanCloud::replyReader_data() {
    // Reading, Expect and the outcome's kind travel as int, and replyReader() casts them for the
    // comparison. The records column is the number of results expected in the outcome.
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("expect");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("records");

    using R = cloudReply::Reading;
    using E = cloudReply::Expect;
    // The rows split failures in two. Refused carries a message taken from the service's code or
    // error text, and Network covers replies that are absent or that the chosen reading cannot
    // use. Network messages in these rows begin with the same prefix.
    const int ok = int(cloudReply::Outcome::Kind::Success);
    const int no = int(cloudReply::Outcome::Kind::Refused);
    const int net = int(cloudReply::Outcome::Kind::Network);
    const QString badFormat = QStringLiteral("网络请求错误:服务器的回复格式错误");
    const QByteArray absent = R"({"code":101,"error":"Class or object doesn't exists."})";

    QTest::newRow("created") << int(R::Record) << int(E::Nothing) << 201 << QByteArray("{}") << ok << "" << 0;
    // With nothing expected, HTML under status 200 still counts as success. A login is stricter,
    // as the "login 200" rows of failureReadings_data() show.
    QTest::newRow("2xx body unused") << int(R::Account) << int(E::Nothing) << 200 << QByteArray("<html>") << ok << "" << 0;
    QTest::newRow("results") << int(R::Network) << int(E::Results) << 200 << QByteArray(R"({"results":[{"a":1},{"b":2}]})") << ok << "" << 2;
    // Of the five elements 1, null, "x", {"a":1} and [], one is an object, so one record is left
    // and the listing still succeeds.
    QTest::newRow("results not objects skipped") << int(R::Network) << int(E::Results) << 200 << QByteArray(R"({"results":[1,null,"x",{"a":1},[]]})") << ok << "" << 1;
    QTest::newRow("results not an array") << int(R::Network) << int(E::Results) << 200 << QByteArray(R"({"results":{}})") << net << badFormat << 0;
    QTest::newRow("results missing") << int(R::Network) << int(E::Results) << 200 << QByteArray("{}") << net << badFormat << 0;
    // A truncated listing is a failure as a whole. Records that arrived before the cut are not
    // handed on, so a caller cannot take a partial list for the full one.
    QTest::newRow("results truncated") << int(R::Network) << int(E::Results) << 200 << QByteArray(R"({"results":[{"a")") << net << badFormat << 0;
    // The same body has three meanings. A 404 to a query is an empty success, a create is refused
    // with the service's text, and status 400 to a query is a network failure. Status, code and
    // kind of request therefore have to be looked at together.
    QTest::newRow("404 code 101 is empty") << int(R::Network) << int(E::Results) << 404 << absent << ok << "" << 0;
    QTest::newRow("404 code 101 to a create") << int(R::Record) << int(E::Nothing) << 404 << absent << no << "Class or object doesn't exists." << 0;
    QTest::newRow("404 other code") << int(R::Network) << int(E::Results) << 404 << QByteArray(R"({"code":404,"error":"x"})") << net << "网络请求错误:服务器返回错误码 404(文件不存在)" << 0;
    QTest::newRow("400 code 101 to a query") << int(R::Network) << int(E::Results) << 400 << absent << net << "网络请求错误:服务器返回错误码 400(请求无效)" << 0;
    QTest::newRow("no reply") << int(R::Login) << int(E::Nothing) << 0 << QByteArray() << net << "网络请求错误:断开" << 0;
    // Code 217 is worded by table for an account call, but a login reports it as a bare number.
    // The Reading argument makes the difference.
    QTest::newRow("login 217") << int(R::Login) << int(E::Nothing) << 400 << QByteArray(R"({"code":217})") << no << "登录失败(错误码 217)" << 0;
    QTest::newRow("account 217") << int(R::Account) << int(E::Nothing) << 400 << QByteArray(R"({"code":217})") << no << "账号不能有空格" << 0;
    // A code counts only as a whole number: 217.5 is not rounded to 217, and the text "219" in the
    // next row is not converted. The readable error text "x" does not help either, and the message
    // falls back to the HTTP status.
    QTest::newRow("code fractional") << int(R::Account) << int(E::Nothing) << 400 << QByteArray(R"({"code":217.5,"error":"x"})") << net << "网络请求错误:服务器返回错误码 400(请求无效)" << 0;
    QTest::newRow("code as text") << int(R::Login) << int(E::Nothing) << 400 << QByteArray(R"({"code":"219"})") << net << "网络请求错误:服务器返回错误码 400(请求无效)" << 0;
    QTest::newRow("error not text") << int(R::Record) << int(E::Nothing) << 400 << QByteArray(R"({"code":1,"error":null})") << net << "网络请求错误:服务器返回错误码 400(请求无效)" << 0;
    QTest::newRow("array body") << int(R::Record) << int(E::Nothing) << 500 << QByteArray("[]") << net << "网络请求错误:服务器返回错误码 500(服务器内部错误)" << 0;
    QTest::newRow("batch all success") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray(R"([{"success":{}},{"success":{}}])") << ok << "" << 0;
    QTest::newRow("batch empty") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray("[]") << ok << "" << 0;
    // A batch can answer 200 and still hold refusals, so each item is examined. The first refusal
    // supplies the message, and "second" is dropped.
    QTest::newRow("batch item error") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray(R"([{"success":{}},{"error":{"code":1,"error":"first"}},{"error":{"code":1,"error":"second"}}])") << no << "first" << 0;
    QTest::newRow("batch item 305") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray(R"([{"error":{"code":305,"error":"x"}}])") << no << "不需要继续清空了" << 0;
    // The item's error is a number, so there is no text to show and its position is named instead.
    // Positions count from 1: the item at index 1 is reported as number 2.
    QTest::newRow("batch item unreadable") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray(R"([{"success":{}},{"error":7}])") << no << "批量请求的第2项失败" << 0;
    QTest::newRow("batch not an array") << int(R::Batch) << int(E::BatchItems) << 200 << QByteArray("{}") << net << badFormat << 0;
    QTest::newRow("batch refused 305") << int(R::Batch) << int(E::BatchItems) << 400 << QByteArray(R"({"code":305,"error":"x"})") << no << "不需要继续清空了" << 0;
    // A redirect ends as a failure with its own wording. failureReadings() checks on the wire that
    // it is not followed.
    QTest::newRow("redirect") << int(R::Account) << int(E::Nothing) << 302 << QByteArray() << net << "网络请求错误:服务器返回错误码 302(未完成的重定向)" << 0;
}
// clang-format on

void TestLeanCloud::replyReader() {
    QFETCH(int, reading);
    QFETCH(int, expect);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, records);
    // The last argument is the transport's error text. It appears in the "no reply" row, where the
    // status is 0. The other rows pass it too, and their exact messages show that it is ignored
    // once a status exists.
    const cloudReply::Outcome out =
        cloudReply::read(cloudReply::Reading(reading), cloudReply::Expect(expect), status, body,
                         QStringLiteral("断开"));
    QCOMPARE(int(out.kind), kind);
    QCOMPARE(out.message, message);
    QCOMPARE(out.results.size(), records);
    // Callers convert results with toObject(), which turns a non-object into an empty object
    // without any sign, so the reader has to filter first.
    for (const QJsonValue& v : out.results) QVERIFY(v.isObject());
}

// clang-format off
void TestLeanCloud::failureReadings_data() {
    // Here op is a name for run(), path is the POST target that gets the planted reply, and ok is
    // the callback's flag. For the uploads ok is true although the call failed, so message is the
    // column that tells.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("http");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    // Most rows that expect a table text leave the error at this default. They therefore also
    // prove that the module's wording for a known code wins over the service's text.
    const auto code = [](int c, const char* error = "the service's own text") {
        return QJsonDocument(QJsonObject{{"code", c}, {"error", QString::fromUtf8(error)}})
            .toJson(QJsonDocument::Compact);
    };
    const QString users = "/1.1/users", loginPath = "/1.1/login";
    const QList<QPair<int, QString>> table = {
        {202, "账号已被注册!!!,请换一个"}, {203, "邮箱已被注册过,请换一个"},
        {205, "需要提供电子邮箱地址"},     {210, "账号和密码不匹配"},
        {211, "找不到账号,请检查账号"},    {217, "账号不能有空格"},
        {218, "密码不能有空格"},           {219, k219}};
    // Each of the 8 codes gives two rows, one for registering and one for logging in, 16 in all.
    // The "错误:" prefix marks a refusal by the service, in contrast to the network prefix.
    for (const auto& [c, text] : table) {
        QTest::addRow("register %d", c) << "register" << users << 400 << code(c) << false << "错误:" + text;
        // A login does not use the table for 217 and 218. Registering with 217 gives the text
        // about spaces, while a login with 217 gives "错误:登录失败(错误码 217)".
        const bool inLogin = c != 217 && c != 218;
        QTest::addRow("login %d", c) << "login" << loginPath << 400 << code(c) << false
                                     << "错误:" + (inLogin ? text : QStringLiteral("登录失败(错误码 %1)").arg(c));
    }
    // Registering passes an unlisted code's text through unchanged. A login, in the rows that
    // follow, puts its own wording in place of that text.
    QTest::newRow("register unlisted code") << "register" << users << 400 << code(125, "The email address was invalid.") << false << "错误:The email address was invalid.";
    QTest::newRow("register 401") << "register" << users << 401 << code(401, "Unauthorized.") << false << "错误:Unauthorized.";
    // A login refusal outside the table says what the status or the code means.
    QTest::newRow("login unlisted code") << "login" << loginPath << 400 << code(999, "x") << false << "错误:登录失败(错误码 999)";
    QTest::newRow("login e-mail not verified") << "login" << loginPath << 400 << code(216, "Email address isn't verified.") << false << "错误:邮箱尚未验证,请先到邮箱完成验证";
    QTest::newRow("login 401") << "login" << loginPath << 401 << code(401, "Unauthorized.") << false << "错误:应用ID或密钥无效(错误码 401)";
    // For 401 the status alone is enough: without a body, the status also fills the place of the
    // code in the message.
    QTest::newRow("login 401, no body") << "login" << loginPath << 401 << QByteArray() << false << "错误:应用ID或密钥无效(错误码 401)";
    // The number shown is the body's code 119, not the HTTP status 403. The next row has 403 in
    // both places and so could not tell the two apart.
    QTest::newRow("login 403 code 119") << "login" << loginPath << 403 << code(119, "Forbidden.") << false << "错误:没有权限(错误码 119)";
    QTest::newRow("login 403 class permissions") << "login" << loginPath << 403 << code(403, "Forbidden to read/write by class permissions.") << false << "错误:没有权限(错误码 403)";
    QTest::newRow("login 429") << "login" << loginPath << 429 << code(429, "Too many requests.") << false << "错误:请求过于频繁,请稍后再试";
    QTest::newRow("login 429, page") << "login" << loginPath << 429 << QByteArray("<html>slow down</html>") << false << "错误:请求过于频繁,请稍后再试";
    // From 5xx replies the message takes the HTTP status: with status 500 and code 1 it says 500.
    // The 503 page below shows that no JSON body is needed.
    QTest::newRow("login 500") << "login" << loginPath << 500 << code(1, "Internal server error.") << false << "错误:服务器错误 500";
    QTest::newRow("login 503, page") << "login" << loginPath << 503 << QByteArray("<html>down</html>") << false << "错误:服务器错误 503";
    // A 400 says too little by itself. Without a readable code the login falls back to the network
    // wording, unlike 401, 429 and 5xx above.
    QTest::newRow("login 400, page") << "login" << loginPath << 400 << QByteArray("<html>") << false << "网络请求错误:服务器返回错误码 400(请求无效)";
    // A login counts only on the service's user object for the account that was sent.
    const QByteArray user = R"({"username":"a.b-c+d@e.com","objectId":"5f0c1d2e3a4b5c6d7e8f9012","sessionToken":"t0k3n"})";
    const QString bad = QStringLiteral("网络请求错误:服务器的回复格式错误");
    QTest::newRow("login 200 user object") << "login" << loginPath << 200 << user << true << "";
    QTest::newRow("login 200 html") << "login" << loginPath << 200 << QByteArray("<html><body>Welcome</body></html>") << false << bad;
    // The first 40 bytes end just after the opening quote of the objectId value (13 + 13 + 14).
    // The right username is already complete at that point, and the reply must still be rejected.
    QTest::newRow("login 200 truncated") << "login" << loginPath << 200 << user.left(40) << false << bad;
    QTest::newRow("login 200 empty") << "login" << loginPath << 200 << QByteArray() << false << bad;
    QTest::newRow("login 200 {}") << "login" << loginPath << 200 << QByteArray("{}") << false << bad;
    // Token and objectId must both be present as text. A missing token, a numeric token and a
    // missing objectId each give the bad-format message.
    QTest::newRow("login 200 no token") << "login" << loginPath << 200 << QByteArray(R"({"username":"a.b-c+d@e.com","objectId":"5f0c"})") << false << bad;
    QTest::newRow("login 200 token not text") << "login" << loginPath << 200 << QByteArray(R"({"username":"a.b-c+d@e.com","objectId":"5f0c","sessionToken":1})") << false << bad;
    QTest::newRow("login 201 no objectId") << "login" << loginPath << 201 << QByteArray(R"({"username":"a.b-c+d@e.com","sessionToken":"t"})") << false << bad;
    // The names differ in the case of the first letter alone, so the comparison is case-sensitive.
    // The copy is needed because replace() changes the array it is called on.
    QTest::newRow("login 200 another account") << "login" << loginPath << 200 << QByteArray(user).replace("a.b-c+d@e.com", "A.b-c+d@e.com") << false << "网络请求错误:服务器回复的账号与登录的账号不一致";
    // A missing username counts as a different account, not as a malformed reply, although the
    // rest of the object is usable.
    QTest::newRow("login 200 no username") << "login" << loginPath << 200 << QByteArray(R"({"objectId":"5f0c","sessionToken":"t"})") << false << "网络请求错误:服务器回复的账号与登录的账号不一致";
    QTest::newRow("register unlisted code, no text") << "register" << users << 400 << QByteArray(R"({"code":125})") << false << "网络请求错误:服务器返回错误码 400(请求无效)";
    QTest::newRow("register html 502") << "register" << users << 502 << QByteArray("<html>Bad Gateway</html>") << false << "网络请求错误:服务器返回错误码 502(网关错误)";
    QTest::newRow("login redirect") << "login" << loginPath << 302 << QByteArray() << false << "网络请求错误:服务器返回错误码 302(未完成的重定向)";
    // The reset's 205 is an address no account uses; 204 a missing address.
    QTest::newRow("forget 205") << "forget" << "/1.1/requestPasswordReset" << 400 << code(205) << false << "错误:该电子邮箱未注册";
    QTest::newRow("forget 204") << "forget" << "/1.1/requestPasswordReset" << 400 << code(204, "The email is missing.") << false << "错误:需要提供电子邮箱地址";
    QTest::newRow("forget 210") << "forget" << "/1.1/requestPasswordReset" << 400 << code(210) << false << "错误:账号和密码不匹配";
    QTest::newRow("forget unlisted") << "forget" << "/1.1/requestPasswordReset" << 400 << code(1, "Internal error.") << false << "错误:Internal error.";
    // Creating records reads "error" whatever the code.
    QTest::newRow("sync record refused") << "createSynchronousObject" << "/1.1/classes/SynchronousObject" << 400 << code(211, "Could not find user.") << true << "错误:Could not find user.";
    // An upload's status failure also comes with ok true. Code that looks at the flag alone would
    // take this 503 for a stored record.
    QTest::newRow("sync record 5xx") << "createSynchronousObject" << "/1.1/classes/SynchronousObject" << 503 << QByteArray() << true << "网络请求错误:服务器返回错误码 503(服务暂不可用)";
    // For this operation the flag says whether a write was attempted:
    // createLoginObjectWritesOnce() gets false when a record is found. A refused write therefore
    // gives true with a message.
    QTest::newRow("login record refused") << "createLoginObject" << "/1.1/classes/LoginObject" << 403 << code(403, "Forbidden.") << true << "错误:Forbidden.";
    // Feedback shows the service's text without the "错误:" prefix. The network failure in the next
    // row keeps its own prefix.
    QTest::newRow("feedback refused, no prefix") << "createFeedBackObject" << "/1.1/classes/FeedBackObject" << 403 << code(403, "Forbidden.") << true << "Forbidden.";
    QTest::newRow("feedback html") << "createFeedBackObject" << "/1.1/classes/FeedBackObject" << 500 << QByteArray("oops") << true << "网络请求错误:服务器返回错误码 500(服务器内部错误)";
    // The task group's upload words every failure as a network failure.
    QTest::newRow("group record refused") << "createTaskGroupObject" << "/1.1/classes/TaskGroupObject" << 400 << code(105, "Invalid key name.") << true << "网络请求错误:服务器返回错误码 400(请求无效)";
    QTest::newRow("batch 305") << "deleteSynchronousObject" << "/1.1/batch" << 400 << code(305) << false << "错误:不需要继续清空了";
    QTest::newRow("batch other code") << "deleteSynchronousObject" << "/1.1/batch" << 400 << code(107, "Malformed.") << false << "错误:Malformed.";
}
// clang-format on

void TestLeanCloud::failureReadings() {
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(int, http);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    // Clearing lists the records first and sends no batch for an empty list, so without this
    // record the two batch rows would not reach the path that fails.
    cloud->addRecord("SynchronousObject", sync(kAccount, "x"));  // something to clear
    cloud->failPath(QStringLiteral("POST"), path, http, body);
    const Result r = run(op);
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.message, message);
    QVERIFY(r.onMainThread);
    // A count of one also rules out a second attempt after an error status.
    QCOMPARE(cloud->received(QStringLiteral("POST"), path).size(), 1);  // redirects not followed
}

void TestLeanCloud::noReplyIsTheNetworkReading_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("ok");
    // These rows separate the two conventions: account calls report false without a reply, while
    // the uploads below keep true and put the failure in the message. The two existence checks
    // have no rows, as their callbacks carry no text to compare.
    for (const char* op : {"register", "login", "forget"}) QTest::newRow(op) << op << false;
    for (const char* op : {"createSynchronousObject", "createTaskGroupObject", "createLoginObject",
                           "createFeedBackObject"})
        QTest::newRow(op) << op << true;
    for (const char* op : {"loadSynchronousObject", "loadTaskGroupObject",
                           "deleteSynchronousObject", "loadLoginObject"})
        QTest::newRow(op) << op << false;
}

void TestLeanCloud::noReplyIsTheNetworkReading() {
    QFETCH(QString, op);
    QFETCH(bool, ok);
    // Replaces the address of the installed server, so no HTTP status arrives at all.
    // createLoginObject still reaches its write here, since a failed existence check counts as "no
    // record", and both of its requests are refused.
    ServiceSettings::current().cloudBaseUrl = testnet::refusingBaseUrl();
    const Result r = run(op);
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.message, QStringLiteral("网络请求错误:无法连接服务器(连接被拒绝)"));
}

// clang-format off
void TestLeanCloud::wireForm_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("requests");  // "METHOD target\nbody"

    // The value is the compact JSON {"username":"..."}, percent-encoded as a whole. A space inside
    // the JSON would change the text and fail the comparison.
    const QString whereAccount = "?where=%7B%22username%22%3A%22" + kEncodedAccount + "%22%7D";
    const QString whereOnly = "?where=%7B%22only%22%3A%22" + kOnly + "%22%7D";
    // Bodies are compared as text, so field order matters. QJsonObject sorts its keys and would
    // put email first; the expected body starts with username.
    QTest::newRow("register") << "register" << QStringList{
        "POST /1.1/users\n{\"username\":\"a.b-c+d@e.com\",\"password\":\"Pw-4\\\"x\\\\y\",\"email\":\"a.b-c+d@e.com\"}"};
    QTest::newRow("login") << "login" << QStringList{
        "POST /1.1/login\n{\"username\":\"a.b-c+d@e.com\",\"password\":\"Pw-4\\\"x\\\\y\"}"};
    QTest::newRow("forget") << "forget" << QStringList{
        "POST /1.1/requestPasswordReset\n{\"email\":\"a.b-c+d@e.com\"}"};
    // Both existence checks filter by "only". This one sends a limit of 10, while
    // isWriteLoginObject below sends none.
    QTest::newRow("isExist") << "isExistLoginObject" << QStringList{
        "GET /1.1/classes/LoginObject" + whereOnly + "&limit=10\n"};
    QTest::newRow("isWrite") << "isWriteLoginObject" << QStringList{
        "GET /1.1/classes/LoginObject" + whereOnly + "\n"};
    QTest::newRow("loadLogin") << "loadLoginObject" << QStringList{
        "GET /1.1/classes/LoginObject" + whereAccount + "\n"};
    // The existence check comes first, and the write follows because no LoginObject record is
    // found. The host name is read at run time because it differs between machines.
    QTest::newRow("createLogin") << "createLoginObject" << QStringList{
        "GET /1.1/classes/LoginObject" + whereOnly + "&limit=10\n",
        "POST /1.1/classes/LoginObject\n{\"username\":\"a.b-c+d@e.com\",\"os\":\"Windows,Windows电脑\",\"only\":\"" + kOnly +
        "\",\"host\":\"" + global::environment().hostName() + "\"}"};
    QTest::newRow("deleteLogin") << "deleteLoginObject" << QStringList{
        "DELETE /1.1/classes/LoginObject/5f0c1d2e3a4b5c6d7e8f9012\n"};
    QTest::newRow("createSync") << "createSynchronousObject" << QStringList{
        "POST /1.1/classes/SynchronousObject\n{\"username\":\"a.b-c+d@e.com\",\"name\":\"N\",\"task_name\":\"TN\","
        "\"task_key\":\"TK\",\"source_key\":\"K\",\"imageurl\":\"I\",\"homeurl\":\"H\",\"url\":\"V\"}"};
    QTest::newRow("loadSync") << "loadSynchronousObject" << QStringList{
        "GET /1.1/classes/SynchronousObject" + whereAccount + "&limit=1000\n"};
    QTest::newRow("loadGroups") << "loadTaskGroupObject" << QStringList{
        "GET /1.1/classes/TaskGroupObject" + whereAccount + "&limit=1000\n"};
    // ID is a placeholder. The real objectId exists once wireForm() has added its record, and is
    // put in there before the comparison.
    QTest::newRow("clear") << "deleteSynchronousObject" << QStringList{
        "GET /1.1/classes/SynchronousObject" + whereAccount + "&limit=1000\n",
        "POST /1.1/batch\n{\"requests\":[{\"method\":\"DELETE\",\"path\":\"/1.1/classes/SynchronousObject/ID\"}]}"};
    QTest::newRow("feedback") << "createFeedBackObject" << QStringList{
        "POST /1.1/classes/FeedBackObject\n{\"username\":\"a.b-c+d@e.com\",\"idea\":\"意见\",\"os\":\"windows\",\"myapp_version\":\"1.0\"}"};
}
// clang-format on

// Paths, queries and bodies exactly as other clients of the same records send them.
void TestLeanCloud::wireForm() {
    QFETCH(QString, op);
    QFETCH(QStringList, requests);
    // One record belongs to the test account and one to another. The clear row expects a batch
    // with a single DELETE, so a listing that ignored the account would be noticed.
    const QString id = cloud->addRecord(QStringLiteral("SynchronousObject"), sync(kAccount, "x"));
    cloud->addRecord(QStringLiteral("SynchronousObject"), sync(QStringLiteral("other@e.com"), "y"));
    const Result r = run(op);
    QCOMPARE(r.calls, 1);
    QStringList got;
    for (const auto& request : cloud->received()) got << sent(request);
    // The slash and the closing quote are part of the pattern, so just the end of a batch path is
    // replaced, not other text that contains "ID".
    requests.replaceInStrings(QStringLiteral("/ID\""), "/" + id + "\"");
    // The whole list is compared, so an extra request, a missing one or a different order fails as
    // well as a changed byte.
    QCOMPARE(got, requests);
}

void TestLeanCloud::onlyTheThreeHeadersAndANewConnectionEachTime() {
    for (const QString& op : allOperations()) QCOMPARE(run(op).calls, 1);
    const auto received = cloud->received();
    // The count may exceed the number of operations, since createLoginObject sends a GET and then
    // a POST.
    QVERIFY(received.size() >= allOperations().size());
    // What Qt's HTTP client adds by itself and cannot be told to leave out.
    const QSet<QByteArray> transport = {
        "host", "content-length", "connection", "accept-encoding", "accept-language", "user-agent"};
    // The client's port tells connections apart. Two requests over a kept-alive connection would
    // share a port and leave the set smaller than the number of requests.
    QSet<int> ports;
    for (const auto& request : received) {
        QByteArrayList own;
        for (const auto& [name, value] : request.headers)
            if (!transport.contains(name.toLower())) own << name;
        // The names are joined in the order the request lists them, so this checks their order and
        // spelling as well as that nothing else was added.
        QCOMPARE(own.join(','), QByteArray("Content-Type,X-LC-Id,X-LC-Key"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("X-LC-Id"), LeanCloudDouble::kAppId.toUtf8());
        QCOMPARE(request.header("X-LC-Key"), LeanCloudDouble::kAppKey.toUtf8());
        ports << request.remotePort;
    }
    // One client per request: no connection is used twice.
    QCOMPARE(ports.size(), received.size());
}

void TestLeanCloud::whereQueryMatchesTheAccount() {
    const QString spaced = QStringLiteral("a.b-c d@e.com");  // what an unencoded "+" becomes
    cloud->addRecord("TaskGroupObject", sync(kAccount, "一"));
    cloud->addRecord("TaskGroupObject", sync(spaced, "x"));
    cloud->addRecord("TaskGroupObject", sync(kAccount, "二"));
    Result r = run("loadTaskGroupObject");
    // Three records are stored and two come back, in the order in which they were added. The one
    // under the spaced name would be found instead if "+" went out unescaped.
    QCOMPARE(r.results.size(), 2);
    QCOMPARE(global::decode_base64(r.results[0].toObject()["name"].toString()),
             QStringLiteral("一"));
    QCOMPARE(global::decode_base64(r.results[1].toObject()["name"].toString()),
             QStringLiteral("二"));
    QCOMPARE(cloud->received().last().query.value("where"),
             QStringLiteral("{\"username\":\"a.b-c+d@e.com\"}"));

    // Every character outside the unreserved set is escaped, in UTF-8.
    cloud->clearReceived();
    // The quote is escaped twice: JSON makes it \" and the query then makes that %5C%22. The space
    // becomes %20 rather than "+", and each Chinese character becomes three escaped bytes. The
    // marks '!~*() stay as they are.
    r = run("loadTaskGroupObject", QStringLiteral("张 三'!~*()\"&=#?/"));
    QCOMPARE(r.calls, 1);
    QCOMPARE(cloud->received().last().target,
             QByteArray("/1.1/classes/TaskGroupObject?where=%7B%22username%22%3A%22%E5%BC%A0%20"
                        "%E4%B8%89'!~*()%5C%22%26%3D%23%3F%2F%22%7D&limit=1000"));
    QVERIFY(r.ok);
    QCOMPARE(r.results.size(), 0);
}

// The steps build on each other: the account registered first is the one that the later logins and
// the password reset need.
void TestLeanCloud::accountCallsSucceed() {
    Result r = run("register");
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.message, QString());
    // The server holds the original text, so the quote and the backslash survived escaping and
    // parsing.
    QCOMPARE(cloud->passwordOf(kAccount), kPassword);
    QCOMPARE(run("register").message, QStringLiteral("错误:账号已被注册!!!,请换一个"));
    r = run("login");
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(run("login", kAccount, QStringLiteral("wrong")).message,
             QStringLiteral("错误:账号和密码不匹配"));
    QCOMPARE(run("login", QStringLiteral("nobody@e.com")).message,
             QStringLiteral("错误:找不到账号,请检查账号"));
    r = run("forget");
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(run("forget", QStringLiteral("nobody@e.com")).message,
             QStringLiteral("错误:该电子邮箱未注册"));
    // The double's own refusals, as the real service words them, read the same way.
    QCOMPARE(run("register", QStringLiteral("has space@e.com")).message,
             QStringLiteral("错误:账号不能有空格"));
    // After two wrong passwords the right one is refused as well, with the text for too many
    // attempts.
    cloud->setLockoutAfter(2);
    run("login", kAccount, QStringLiteral("wrong"));
    run("login", kAccount, QStringLiteral("wrong"));
    QCOMPARE(run("login").message, "错误:" + k219);
}

void TestLeanCloud::limits() {
    for (int i = 0; i < 1200; ++i)
        cloud->addRecord("SynchronousObject", sync(kAccount, QString::number(i)));
    Result r = run("loadSynchronousObject");
    QVERIFY(r.ok);
    // The request asks for 1000 records, so 200 of the 1200 do not come back. The first and last
    // names, "0" and "999", show that the earliest ones are returned and in order.
    QCOMPARE(r.results.size(), 1000);
    QCOMPARE(global::decode_base64(r.results.first().toObject()["name"].toString()), "0");
    QCOMPARE(global::decode_base64(r.results.last().toObject()["name"].toString()), "999");

    // The client-session queries without a limit get the service's default.
    for (int i = 0; i < 150; ++i)
        cloud->addRecord("LoginObject", login(kAccount, QString::number(i), kOs));
    r = run("loadLoginObject");
    // No limit is sent here, so 100 of the 150 entries arrive. The number of entries is therefore
    // not the number of records an account has.
    QCOMPARE(r.entries.size(), 100);
    QVERIFY(r.full);
}

void TestLeanCloud::clientEntries_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("full");
    // Each account also has one damaged record (an entry with empty texts).
    QTest::newRow("1 in all") << 0 << false << false;
    QTest::newRow("3 in all") << 2 << false << false;
    // An account is full from 4 entries on, and both the damaged record and this client's own one
    // count. Here 2 others + 1 damaged + 1 own make 4; the row above stops at 2 + 1 = 3.
    QTest::newRow("4 with mine") << 2 << true << true;
    QTest::newRow("4 others") << 3 << false << true;
}

void TestLeanCloud::clientEntries() {
    QFETCH(int, others);
    QFETCH(bool, mine);
    QFETCH(bool, full);
    QStringList ids;
    for (int i = 0; i < others; ++i)
        ids << cloud->addRecord("LoginObject",
                                login(kAccount, QString::number(i), "os" + QString::number(i)));
    // Carries this client's id under another account. It must appear neither in the entries nor in
    // the listed flag.
    cloud->addRecord("LoginObject", login("other@e.com", kOnly, "y"));
    // The os is a number and only is null. Being added after the others and before this client's
    // own record, it ends up at index others in the listing.
    cloud->addRecord("LoginObject",
                     QJsonObject{{"username", kAccount}, {"os", 3}, {"only", QJsonValue()}});
    if (mine) ids << cloud->addRecord("LoginObject", login(kAccount, kOnly, kOs));
    const Result r = run("loadLoginObject");
    QVERIFY(r.ok);
    QCOMPARE(r.entries.size(), others + 1 + (mine ? 1 : 0));
    QCOMPARE(r.full, full);
    QCOMPARE(r.listed, mine);  // another account's record of this client does not count
    for (int i = 0; i < others; ++i) {
        // Entries keep the order of the records, so the index i fits both the generated texts and
        // the saved ids.
        QCOMPARE(r.entries[i].title, "os" + QString::number(i));
        QCOMPARE(r.entries[i].value, QString::number(i));
        QCOMPARE(r.entries[i].objectId, ids[i]);
        // A listing fills title, value and objectId. The remaining fields of the entry type stay
        // at their empty state.
        QVERIFY(!r.entries[i].isCheck);
        QVERIFY(r.entries[i].path.isEmpty() && r.entries[i].url.isEmpty());
    }
    const BasicClass& damaged = r.entries[others];
    QCOMPARE(damaged.title, QString());  // a number is no text
    QCOMPARE(damaged.value, QString());
    // The damaged record keeps its objectId, so it can still be addressed even though it has no
    // readable text.
    QVERIFY(!damaged.objectId.isEmpty());
    if (mine) QCOMPARE(r.entries.last().objectId, ids.last());
}

void TestLeanCloud::createLoginObjectWritesOnce() {
    // No record exists yet: the check finds nothing, one record is written, and true comes back
    // with an empty message.
    Result r = run("createLoginObject");
    QCOMPARE(r.ok, true);
    QCOMPARE(r.message, QString());
    QCOMPARE(cloud->records("LoginObject").size(), 1);
    r = run("createLoginObject");
    QCOMPARE(r.ok, false);  // this client has a record already: nothing written
    QCOMPARE(r.message, QString());
    QCOMPARE(cloud->records("LoginObject").size(), 1);
    // One POST over both calls shows that the second ended after its existence check.
    QCOMPARE(cloud->received("POST", "").size(), 1);
    QVERIFY(ui.toasts.isEmpty());

    // A failed existence check is shown and counts as "no record".
    cloud->failPath("GET", "/1.1/classes/LoginObject", 500, "oops", 1);
    r = run("createLoginObject");
    QCOMPARE(ui.toasts, QStringList{"网络请求错误:服务器返回错误码 500(服务器内部错误)"});
    QCOMPARE(r.ok, true);
    // The count goes from 1 to 2: after the failed check the write went ahead although this client
    // already had a record. A duplicate is accepted here in preference to no record.
    QCOMPARE(cloud->records("LoginObject").size(), 2);
}

// A class that was never written answers 404 / code 101: that is no failure.
void TestLeanCloud::absentClassIsAnEmptyListing() {
    // The new server has no records of these classes, so each listing meets the 404 that the
    // reader turns into an empty success.
    for (const char* op : {"loadSynchronousObject", "loadTaskGroupObject", "loadLoginObject"}) {
        const Result r = run(op);
        QCOMPARE(r.calls, 1);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.results.size(), 0);
        QCOMPARE(r.entries.size(), 0);
    }
    QCOMPARE(run("isWriteLoginObject").ok, false);
    QCOMPARE(run("isExistLoginObject").ok, false);
    const Result clear = run("deleteSynchronousObject");
    QVERIFY2(clear.ok, qPrintable(clear.message));
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 0);  // nothing to delete
    QVERIFY(ui.toasts.isEmpty());
    // The six GETs are three listings, two existence checks and the listing that clearing starts
    // with.
    QCOMPARE(cloud->received("GET", "").size(), 6);

    // Any other 404 is a failure.
    cloud->failPath("GET", "/1.1/classes/SynchronousObject", 404, R"({"code":1,"error":"x"})");
    QCOMPARE(run("loadSynchronousObject").message,
             QStringLiteral("网络请求错误:服务器返回错误码 404(文件不存在)"));
}

// clang-format off
void TestLeanCloud::malformedListings_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("records");
    const QString bad = QStringLiteral("网络请求错误:服务器的回复格式错误");
    QTest::newRow("not json") << QByteArray("<html>") << bad << 0;
    QTest::newRow("truncated") << QByteArray(R"({"results":[{"username":"a)") << bad << 0;
    QTest::newRow("results not an array") << QByteArray(R"({"results":"x"})") << bad << 0;
    // Two of the five elements are objects, so two records remain. As login entries they have
    // empty texts, because null and 5 are not strings.
    QTest::newRow("records of wrong types") << QByteArray(R"({"results":[null,3,{"os":null,"only":5},"s",{}]})") << QString() << 2;
    QByteArray huge = R"({"results":[{"os":")";
    // The body is valid JSON with one very long string, so its size is the one reason to reject
    // it. It exceeds the limit by at least 1024 bytes.
    huge += QByteArray(leancloud::kMaxReplyBytes + 1024, 'a') + R"("}]})";
    QTest::newRow("huge") << huge << QStringLiteral("网络请求错误:回复内容过大") << 0;
}
// clang-format on

void TestLeanCloud::malformedListings() {
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(int, records);
    // Both classes get the same body, since the two listings hand their records on in different
    // forms: raw JSON objects and entries.
    cloud->failPath("GET", "/1.1/classes/SynchronousObject", 200, body);
    cloud->failPath("GET", "/1.1/classes/LoginObject", 200, body);
    const Result listing = run("loadSynchronousObject");
    QCOMPARE(listing.calls, 1);
    QCOMPARE(listing.message, failure);
    QCOMPARE(listing.results.size(), records);
    const Result clients = run("loadLoginObject");
    QCOMPARE(clients.message, failure);
    QCOMPARE(clients.entries.size(), records);
    for (const BasicClass& e : clients.entries) QVERIFY(e.title.isEmpty() && e.value.isEmpty());
    // A listing that cannot be read deletes nothing.
    if (!failure.isEmpty()) {
        QCOMPARE(run("deleteSynchronousObject").message, failure);
        QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 0);
    }
}

// A request that receives nothing ends instead of leaving its caller waiting.
void TestLeanCloud::stallEndsThroughTheNetworkReading() {
    // Messages give the time-out in whole seconds, rounded up: 300 ms is reported as 1 second, not
    // 0.
    ServiceSettings::current().cloudStallTimeoutMs = 300;
    cloud->hangPath("POST", "/1.1/login");
    cloud->hangPath("GET", "/1.1/classes/TaskGroupObject");
    const Result login = run("login");
    QCOMPARE(login.calls, 1);
    QCOMPARE(login.ok, false);
    QCOMPARE(login.message, QStringLiteral("网络请求错误:服务器1秒没有回应"));
    const Result listing = run("loadTaskGroupObject");
    QCOMPARE(listing.message, QStringLiteral("网络请求错误:服务器1秒没有回应"));
    cloud->releaseHung();
    // Once the server answers again, the same call gets an ordinary refusal, so a stall leaves
    // nothing behind that would affect later requests. The account was not registered in this
    // test.
    QCOMPARE(run("login").message, QStringLiteral("错误:找不到账号,请检查账号"));
}

void TestLeanCloud::baseAddressMustBeHttps_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://abcdefgh.api.lncldglobal.com" << true;
    QTest::newRow("https with port") << "https://cloud.example.com:8443" << true;
    // Plain http is accepted for the local machine alone. The rows below add the rest of the 127
    // range, the IPv6 form and a host name in mixed case.
    QTest::newRow("loopback v4") << "http://127.0.0.1:8080" << true;
    QTest::newRow("loopback v4 range") << "http://127.0.0.2" << true;
    QTest::newRow("loopback v6") << "http://[::1]:8080" << true;
    QTest::newRow("localhost") << "http://LocalHost:1" << true;
    QTest::newRow("plain http") << "http://cloud.example.com" << false;
    // Begins like a loopback address but is an ordinary host name. A check by prefix would accept
    // it, so the host has to be judged as a whole.
    QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com" << false;
    QTest::newRow("localhost-looking name") << "http://localhost.example.com" << false;
    // An address in a private network is still another machine, so http is refused there too. The
    // ftp row shows that a loopback host does not excuse another scheme.
    QTest::newRow("private address") << "http://192.168.1.2" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
    QTest::newRow("no scheme") << "cloud.example.com" << false;
    QTest::newRow("query") << "https://cloud.example.com?x=1" << false;
}

void TestLeanCloud::baseAddressMustBeHttps() {
    QFETCH(QString, base);
    QFETCH(bool, usable);
    // Just the address is replaced, so a reported problem can come from nothing else.
    ServiceSettings::current().cloudBaseUrl = base;
    const QString problem = leancloud::settingsProblem();
    QCOMPARE(problem.isEmpty(), usable);
    // Usable rows stop here. Going on would send a real login to the host in the row.
    if (usable) return;
    QVERIFY2(problem.contains("base_url"), qPrintable(problem));
    LogCapture log;
    const Result r = run("login");
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.ok, false);
    QCOMPARE(r.message, problem);
    // This text is part of the line logged when a login is answered, as secretsStayOutOfTheLog()
    // expects it. Its absence shows that the call ended without reaching that point.
    QVERIFY(!log.contains("登录账号loginUsername回应"));
    QVERIFY(!log.contains(kPassword));
}

void TestLeanCloud::missingSettingsSendNothing_data() {
    // Selects which setting the test clears: 0 the address, 1 the id, 2 the key. The other two
    // stay valid.
    QTest::addColumn<int>("missing");
    QTest::newRow("base_url") << 0;
    QTest::newRow("app_id") << 1;
    QTest::newRow("app_key") << 2;
}

void TestLeanCloud::missingSettingsSendNothing() {
    QFETCH(int, missing);
    ServiceSettings& s = ServiceSettings::current();
    (missing == 0 ? s.cloudBaseUrl : missing == 1 ? s.cloudAppId : s.cloudAppKey).clear();
    const QString problem = leancloud::settingsProblem();
    QVERIFY2(problem.startsWith("未配置云服务"), qPrintable(problem));
    for (const QString& op : allOperations()) {
        ui.toasts.clear();
        const Result r = run(op);  // fails if the callback runs inside the call
        QCOMPARE(r.calls, 1);
        // These two callbacks carry no text. isExistLoginObject shows the problem as a toast
        // instead, while isWriteLoginObject just answers false.
        if (op == "isExistLoginObject" || op == "isWriteLoginObject") {
            QCOMPARE(r.ok, false);
            if (op == "isExistLoginObject") QCOMPARE(ui.toasts, QStringList{problem});
        } else {
            QVERIFY2(r.message == problem, qPrintable(op + ": " + r.message));
        }
    }
    // With the id or the key missing, the address still leads to the server, so a count of 0 means
    // that the calls stopped before sending.
    QCOMPARE(cloud->received().size(), 0);
}

void TestLeanCloud::stallSetting() {
    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    // Starts empty rather than as a copy of the process environment, so variables set on the
    // machine cannot change the result.
    QProcessEnvironment env;
    // The file does not exist yet and no variable is set, so this is the built-in default.
    QCOMPARE(ServiceSettings::load(file, env).cloudStallTimeoutMs, 30000);
    {
        // The inner block matters: QSettings writes its changes when it is destroyed, so the file
        // is complete before load() reads it.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("cloud/stall_timeout_ms", "1234");
    }
    QCOMPARE(ServiceSettings::load(file, env).cloudStallTimeoutMs, 1234);
    env.insert("VIDRAKE_CLOUD_STALL_TIMEOUT_MS", "555");
    QCOMPARE(ServiceSettings::load(file, env).cloudStallTimeoutMs, 555);
    env.insert("VIDRAKE_CLOUD_STALL_TIMEOUT_MS", "-1");
    // An unusable variable is skipped, not turned into the default: -1 leads back to the file's
    // 1234 instead of 30000. The deadline below treats 0 the same way.
    QCOMPARE(ServiceSettings::load(file, env).cloudStallTimeoutMs, 1234);

    // The overall deadline of a cloud request.
    QCOMPARE(ServiceSettings::load(file, env).cloudDeadlineMs, 60000);
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("cloud/deadline_ms", "4321");
    }
    QCOMPARE(ServiceSettings::load(file, env).cloudDeadlineMs, 4321);
    env.insert("VIDRAKE_CLOUD_DEADLINE_MS", "777");
    QCOMPARE(ServiceSettings::load(file, env).cloudDeadlineMs, 777);
    env.insert("VIDRAKE_CLOUD_DEADLINE_MS", "0");
    QCOMPARE(ServiceSettings::load(file, env).cloudDeadlineMs, 4321);
}

// A reply that trickles (a byte now and then, so the stall time-out never fires) ends
// at the overall deadline through the network reading.
void TestLeanCloud::deadlineEndsATricklingReply() {
    // The stall limit lies far above the trickle interval of 250, so it cannot fire between two
    // pieces and the deadline must end the call. Rounded up to whole seconds, 1200 ms appears as 2
    // in the message.
    ServiceSettings::current().cloudStallTimeoutMs = 5000;
    ServiceSettings::current().cloudDeadlineMs = 1200;
    cloud->tricklePath("POST", "/1.1/login", 250);
    cloud->tricklePath("GET", "/1.1/classes/SynchronousObject", 250);
    const QString late = QStringLiteral("网络请求错误:服务器2秒内没有完成回复");
    const Result login = run("login");
    QCOMPARE(login.calls, 1);
    QCOMPARE(login.ok, false);
    QCOMPARE(login.message, late);
    const Result listing = run("loadSynchronousObject");
    QCOMPARE(listing.message, late);
    const Result clear = run("deleteSynchronousObject");
    QCOMPARE(clear.message, late);
    // Clearing got no further than its listing. Deleting on the strength of a half-received list
    // must not happen.
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 0);
    // Calls that end in time are not touched by it.
    QCOMPARE(run("loadTaskGroupObject").message, QString());
}

// Cancelling the wait ends the calls a mask waits for through their failure path, and
// leaves the background uploads and later calls alone.
void TestLeanCloud::cancelWaitingEndsTheCallsBehindAMask() {
    // The hung paths cover a login, the listing that clearing starts with, and an upload to the
    // same class as that listing. The last two differ in their method alone.
    cloud->hangPath("POST", "/1.1/login");
    cloud->hangPath("GET", "/1.1/classes/SynchronousObject");
    cloud->hangPath("POST", "/1.1/classes/SynchronousObject");
    Result login, listing, upload;
    // Builds a callback that writes into the given Result. The three calls must be pending
    // together, so run(), which waits for each call, cannot be used.
    const auto into = [](Result& r) {
        return [&r](bool ok, const QString& m) {
            ++r.calls;
            r.ok = ok;
            r.message = m;
        };
    };
    leancloud::loginUsername(into(login), kPassword, kAccount);
    leancloud::deleteSynchronousObject(
        [&listing](const QString& m) {
            ++listing.calls;
            listing.message = m;
        },
        kAccount);
    leancloud::createSynchronousObject("H", "I", "N", into(upload), "K", "TK", "TN", "V", kAccount);
    // Waits until all three requests have arrived, so that cancelling meets calls that are really
    // waiting for a reply.
    QTRY_COMPARE(cloud->received().size(), 3);
    leancloud::cancelWaiting();
    // The cancelled callbacks arrive through the event loop rather than inside cancelWaiting(),
    // hence the retrying check.
    QTRY_COMPARE(login.calls, 1);
    QCOMPARE(login.ok, false);
    QCOMPARE(login.message, leancloud::kCancelled);
    QTRY_COMPARE(listing.calls, 1);
    QCOMPARE(listing.message, leancloud::kCancelled);
    QCOMPARE(upload.calls, 0);
    cloud->releaseHung();
    QTRY_COMPARE(upload.calls, 1);
    QCOMPARE(upload.message, QString());
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 0);
    // The server has let the held login go by now. Its callback must not run a second time after
    // the cancellation.
    QCOMPARE(login.calls, 1);
    // The next call is not cancelled.
    QCOMPARE(run("login").message, QStringLiteral("错误:找不到账号,请检查账号"));
}

// A batch that the service accepts with errors inside is no complete success.
void TestLeanCloud::batchWithItemErrors() {
    QStringList ids;
    for (int i = 0; i < 3; ++i) ids << cloud->addRecord("SynchronousObject", sync(kAccount, "n"));
    // Record 0 can be deleted while 1 and 2 are refused with different texts. The message must be
    // the one for record 1, the first refusal in the batch.
    cloud->refuseDelete(ids[1], 403, QStringLiteral("Forbidden to delete."));
    cloud->refuseDelete(ids[2], 1, QStringLiteral("Later error."));
    const Result r = run("deleteSynchronousObject");
    QCOMPARE(r.message, QStringLiteral("错误:Forbidden to delete."));
    const auto left = cloud->records("SynchronousObject");
    QCOMPARE(left.size(), 2);  // the first was deleted and stays deleted
    QCOMPARE(left[0]["objectId"].toString(), ids[1]);
}

void TestLeanCloud::clearing_data() {
    QTest::addColumn<int>("records");
    QTest::newRow("none") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("1200") << 1200;
}

void TestLeanCloud::clearing() {
    QFETCH(int, records);
    // Belongs to another account and has to survive every round. The last line of this test checks
    // that.
    cloud->addRecord("SynchronousObject", sync(QStringLiteral("other@e.com"), "keep"));
    for (int i = 0; i < records; ++i) cloud->addRecord("SynchronousObject", sync(kAccount, "n"));
    LogCapture log;
    int left = records;
    int runs = 0;
    // One call clears at most 1000 records. With 1200, the first round deletes 1000 and leaves
    // 200, and the second deletes those, so runs ends at 2. The limit of 3 rounds stops the loop
    // if nothing is being deleted.
    do {
        cloud->clearReceived();
        const Result r = run("deleteSynchronousObject");
        QVERIFY2(r.ok, qPrintable(r.message));
        ++runs;
        const auto batches = cloud->received("POST", "/1.1/batch");
        // Nothing to delete sends no batch: the service does not document an empty one.
        QCOMPARE(batches.size(), left > 0 ? 1 : 0);
        if (left == 0) break;
        const QJsonArray requests = batches[0].json().toObject()["requests"].toArray();
        QCOMPARE(requests.size(), std::min(left, 1000));
        QVERIFY(log.contains(QString::fromUtf8(batches[0].body)));  // logged before sending
        // Counts what the server still holds instead of subtracting, so the next round's
        // expectation rests on what was really deleted.
        left = cloud->records("SynchronousObject", "username", kAccount).size();
    } while (left > 0 && runs < 3);
    QCOMPARE(left, 0);
    QCOMPARE(runs, records > 1000 ? 2 : 1);
    QCOMPARE(cloud->records("SynchronousObject", "username", "other@e.com").size(), 1);
}

// Records whose objectId is not a text are left out of the batch.
void TestLeanCloud::clearingSkipsRecordsWithoutId() {
    cloud->addRecord("SynchronousObject", sync(kAccount, "n"));
    // A planted reply with status 200 replaces the real listing. Of its four records one has a
    // text id, so the batch holds a single DELETE.
    cloud->failPath("GET", "/1.1/classes/SynchronousObject", 200,
                    R"({"results":[{"objectId":5},{"objectId":"abc"},{},{"objectId":null}]})");
    QVERIFY(run("deleteSynchronousObject").ok);
    QCOMPARE(
        cloud->received("POST", "/1.1/batch").last().body,
        QByteArray(
            R"({"requests":[{"method":"DELETE","path":"/1.1/classes/SynchronousObject/abc"}]})"));
    // Records but none with an id: nothing to send.
    cloud->clearFailures();
    cloud->clearReceived();
    cloud->failPath("GET", "/1.1/classes/SynchronousObject", 200,
                    R"({"results":[{},{"objectId":7}]})");
    const Result r = run("deleteSynchronousObject");
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(cloud->received("POST", "/1.1/batch").size(), 0);
}

void TestLeanCloud::taskGroupWrapsNameAndCover() {
    // Non-ASCII letters, "&", angle brackets and quotes together check that the name comes back
    // unchanged after encoding, sending and storing.
    const QString name = QStringLiteral("旅行 & <b>\"日记\"");
    Result r;
    // Called directly because run() passes a fixed key and name of its own.
    leancloud::createTaskGroupObject(
        QStringLiteral("key-1"), name,
        [&](bool ok, const QString& m) {
            ++r.calls;
            r.ok = ok;
            r.message = m;
        },
        kAccount);
    QTRY_COMPARE_WITH_TIMEOUT(r.calls, 1, 10000);
    QCOMPARE(r.ok, true);
    QCOMPARE(r.message, QString());
    const auto request = cloud->received().last();
    const QJsonObject wire = request.json().toObject();
    QCOMPARE(QJsonDocument::fromJson(request.body).object().keys().size(), 4);
    // Looks at the raw bytes, because parsing into a QJsonObject would lose the order in which the
    // fields were sent.
    QVERIFY(request.body.startsWith("{\"username\":\"a.b-c+d@e.com\",\"name\":\""));
    QVERIFY(request.body.contains("\",\"key\":\"key-1\",\"imageurl\":\""));
    QVERIFY(wire["name"].toString() != name);
    QCOMPARE(global::decode_base64(wire["name"].toString()), name);
    QCOMPARE(wire["imageurl"].toString().size(), 10);
    QCOMPARE(global::decode_base64(wire["imageurl"].toString()), QString());
    const auto stored = cloud->records("TaskGroupObject");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(global::decode_base64(stored[0]["name"].toString()), name);
}

void TestLeanCloud::secretsStayOutOfTheLog() {
    LogCapture log;
    QVERIFY(run("register").ok);
    QVERIFY(run("login").ok);
    QVERIFY(!run("login", kAccount, QStringLiteral("Wrong-Secret-77")).ok);
    QVERIFY(run("createSynchronousObject").ok);
    const QStringList lines = log.lines();
    // These lines show that the calls were logged at all. Without them, the check for absent
    // secrets would also pass on an empty log.
    QVERIFY(lines.contains(QStringLiteral("注册账号registerUsername回应.......")));
    QVERIFY(lines.contains(QStringLiteral("登录账号loginUsername回应.......")));
    QVERIFY(lines.contains(QStringLiteral("错误:账号和密码不匹配")));
    // The reply to a created record is logged with its body, so the record's id can be found
    // there. Replies to account calls hold a session token, which must not be logged.
    QVERIFY(log.contains(QStringLiteral("创建SynchronousObject回应.......{")));
    QVERIFY(log.contains(QStringLiteral("\"objectId\":")));
    const QStringList tokens = cloud->sessionTokens();
    // Registering and the successful login give one token each, and the wrong login gives none.
    // The count also guards the loop below against an empty list.
    QCOMPARE(tokens.size(), 2);
    for (const QString& secret : tokens + QStringList{kPassword, QStringLiteral("Wrong-Secret-77"),
                                                      LeanCloudDouble::kAppKey})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

// A group's cloud records go whatever their number: the listing pages through them and
// each page goes in batches of at most kBatchSize, with progress; another group's and
// another account's records stay. A refused record is counted, and the group's record
// then stays too (the next load brings back both, not a material without its group).
void TestLeanCloud::groupDeletionPagesAndBatches() {
    QList<QJsonObject> group;
    for (int i = 0; i < 1500; ++i)
        group << QJsonObject{{"username", kAccount},
                             {"task_key", "G"},
                             {"source_key", QStringLiteral("m%1").arg(i)}};
    cloud->addRecords("SynchronousObject", group);
    // Two decoys: the same account with another group key, then another account with the same key.
    // Each would be deleted if one half of the filter were missing.
    cloud->addRecord("SynchronousObject", {{"username", kAccount}, {"task_key", "other"}});
    cloud->addRecord("SynchronousObject", {{"username", "someone"}, {"task_key", "G"}});
    cloud->addRecord("TaskGroupObject", {{"username", kAccount}, {"key", "G"}, {"name", "g"}});

    // Hides the member run() inside this test. An empty optional means that the wait ran out,
    // which callers check before they read the outcome.
    const auto run = [](QList<std::pair<int, int>>* steps) {
        std::optional<leancloud::Clearing> outcome;
        leancloud::deleteGroupRecords(
            "G", kAccount,
            [steps](int deleted, int total) {
                steps->append({deleted, total});
            },
            [&outcome](const leancloud::Clearing& c) { outcome = c; });
        static_cast<void>(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 60000));
        return outcome;
    };
    QList<std::pair<int, int>> steps;
    const std::optional<leancloud::Clearing> all = run(&steps);
    QVERIFY(all);
    QCOMPARE(all->failure, QString());
    QCOMPARE(all->refused, 0);
    // 1500 materials and the group's own record.
    QCOMPARE(all->deleted, 1501);
    QCOMPARE(all->total, 1501);
    QCOMPARE(leancloud::deletionFailure(*all), QString());
    QCOMPARE(cloud->records("SynchronousObject").size(), 2);
    QCOMPARE(cloud->records("SynchronousObject", "task_key", "G").size(), 1);  // someone's
    QCOMPARE(cloud->records("TaskGroupObject").size(), 0);
    const auto batches = cloud->received("POST", "/1.1/batch");
    // 1500 records at 100 per batch make 15 batches, and the group's record goes last in one of
    // its own.
    QCOMPARE(batches.size(), 16);  // 15 of materials, then the group's
    for (const auto& batch : batches)
        QVERIFY(batch.json()["requests"].toArray().size() <= leancloud::kBatchSize);
    QCOMPARE(steps.size(), 16);
    // The total starts at 1500 and includes the group's record in the last step alone, when it
    // becomes 1501. Code that shows progress has to accept a growing total.
    QCOMPARE(steps.first(), std::make_pair(100, 1500));
    QCOMPARE(steps.last(), std::make_pair(1501, 1501));

    cloud->clearReceived();
    cloud->addRecord("SynchronousObject", {{"username", kAccount}, {"task_key", "G"}});
    const QString kept =
        cloud->addRecord("SynchronousObject", {{"username", kAccount}, {"task_key", "G"}});
    cloud->addRecord("TaskGroupObject", {{"username", kAccount}, {"key", "G"}, {"name", "g"}});
    // One of the two new materials can be deleted and this one cannot, so deleted and refused both
    // end at 1.
    cloud->refuseDelete(kept, 403, "Forbidden to delete by class permissions.");
    steps.clear();
    const std::optional<leancloud::Clearing> refused = run(&steps);
    QVERIFY(refused);
    QCOMPARE(refused->deleted, 1);
    QCOMPARE(refused->refused, 1);
    QVERIFY2(leancloud::deletionFailure(*refused).startsWith(QStringLiteral("1 条记录未能删除:")),
             qPrintable(leancloud::deletionFailure(*refused)));
    // The refused record and the other account's record are left.
    QCOMPARE(cloud->records("SynchronousObject", "task_key", "G").size(), 2);
    QCOMPARE(cloud->records("TaskGroupObject").size(), 1);
}

// The include below is needed because the Q_OBJECT class is defined in a .cpp file: it brings in
// the code that moc generates for it.
VIDRAKE_TEST_GUILESS_MAIN(TestLeanCloud)
#include "tst_leancloud.moc"
