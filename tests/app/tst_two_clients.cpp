// Several clients of one account against one cloud: each client is a process of its
// own running the whole application (tests/app/cloud_client.cpp) with its own home
// folder, database and preferences; the cloud and the parse service are the test
// doubles of this process.

#include <QtTest>

#include <QTemporaryDir>

#include "core/app/ServiceSettings.h"
#include "support/ClientProcess.h"
#include "support/LeanCloudDouble.h"
#include "support/ParseServiceDouble.h"
#include "support/TestEnv.h"

namespace {

const QString kUser = QStringLiteral("team+one@example.com");
const QString kPassword = QStringLiteral("s3cret-pass");
constexpr qint64 kTwelveHours = 43'200'000;

}  // namespace

class TestTwoClients : public QObject {
    Q_OBJECT
private:
    LeanCloudDouble cloud;
    ParseServiceDouble parse;
    QTemporaryDir homes;

    // Runs one client (its home is homes/<name>) with the commands; returns its
    // "result:" lines, and "exit=N" when it did not end with 0.
    QStringList client(const QString& name, const QStringList& commands) {
        QProcessEnvironment env = clientprocess::environment(homes.filePath(name));
        clientprocess::pointAt(env, cloud, parse);
        const clientprocess::Run run =
            clientprocess::run(QStringLiteral(VIDRAKE_CLIENT_PATH), env, commands);
        lastLog = run.log;
        return clientprocess::linesOf(run);
    }
    QString lastLog;

    static QString value(const QStringList& lines, const QString& key) {
        return clientprocess::value(lines, key);
    }
    int sessions() const { return int(cloud.records("LoginObject", "username", kUser).size()); }

private slots:
    void initTestCase() {
        cloud.addUser(kUser, kPassword);
        parse.reply(
            200, ParseServiceDouble::okBody("两个客户端的素材", "https://p.example.com/shared.jpeg",
                                            "https://v.example.com/shared.mp4"));
    }

    void oneAccountManyClients() {
        // A logs in, extracts a material and creates a group.
        QStringList a = client("A", {"login", kUser, kPassword, ";", "extract",
                                     "看看这个 https://v.douyin.com/AbCd123/ 复制打开", ";",
                                     "create-group", "共享的组", ";", "state"});
        QVERIFY2(a.contains("login=ok") && a.contains("extract=ok") && a.contains("group=ok"),
                 qPrintable(a.join('\n') + lastLog.right(2000)));
        QCOMPARE(cloud.records("SynchronousObject", "username", kUser).size(), 1);
        QCOMPARE(cloud.records("TaskGroupObject", "username", kUser).size(), 1);
        QCOMPARE(sessions(), 1);

        // B logs in and loads what A stored.
        const QStringList b = client("B", {"login", kUser, kPassword, ";", "sync", ";", "state"});
        QVERIFY2(b.contains("login=ok") && b.contains("sync=ok"),
                 qPrintable(b.join('\n') + lastLog.right(2000)));
        const QString names = value(b, "names");
        QVERIFY2(names.contains("material:两个客户端的素材"), qPrintable(names));
        QVERIFY2(names.contains("group:共享的组"), qPrintable(names));
        QVERIFY2(names.contains("group:window第一个任务组"), qPrintable(names));
        QCOMPARE(sessions(), 2);

        // C and D fill the account's four places; E is refused.
        QVERIFY(client("C", {"login", kUser, kPassword}).contains("login=ok"));
        QVERIFY(client("D", {"login", kUser, kPassword}).contains("login=ok"));
        QCOMPARE(sessions(), 4);
        QStringList e = client("E", {"login", kUser, kPassword, ";", "state"});
        QVERIFY2(e.contains("login=more-clients:4"), qPrintable(e.join('\n')));
        QCOMPARE(value(e, "user"), QString());
        QCOMPARE(sessions(), 4);

        // D logs out; now E gets in.
        QVERIFY(client("D", {"logout", ";", "state"}).contains("user="));
        QCOMPARE(sessions(), 3);
        e = client("E", {"login", kUser, kPassword, ";", "state"});
        QVERIFY2(e.contains("login=ok"), qPrintable(e.join('\n')));
        QCOMPARE(value(e, "user"), kUser);
        QCOMPARE(sessions(), 4);

        // D comes back: four others are logged in, and D logs A out from the dialog; its
        // login then goes on without another press.
        QStringList d =
            client("D", {"login", kUser, kPassword, ";", "more-choose", "0", ";", "state"});
        QVERIFY2(d.contains("login=more-clients:4") && d.contains("more=ok"),
                 qPrintable(d.join('\n')));
        QCOMPARE(value(d, "user"), kUser);
        QCOMPARE(sessions(), 4);

        // A still believes it is logged in; at its next extraction within 12 hours
        // nothing is checked, after 12 hours it is logged out and sent to the login page.
        a = client("A", {"extract", "再来一个 https://v.douyin.com/Second1/", ";", "state"});
        QVERIFY2(a.contains("extract=ok"), qPrintable(a.join('\n')));
        QCOMPARE(value(a, "user"), kUser);
        a = client("A", {"clock-ahead", QString::number(kTwelveHours + 1), ";", "extract",
                         "第三个 https://v.douyin.com/Third11/", ";", "state"});
        QVERIFY2(a.contains("extract=ok"), qPrintable(a.join('\n') + lastLog.right(2000)));
        QCOMPARE(value(a, "user"), QString());
        QCOMPARE(value(a, "page"), QStringLiteral("LoginActivity"));
    }
};

int main(int argc, char** argv) {
    testenv::prepare();
    QCoreApplication app(argc, argv);
    TestTwoClients tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_two_clients.moc"
