// A user's first days with the application, end to end: the whole application in a
// process of its own (tests/app/cloud_client.cpp), started again for each step like a
// user starts it, against the parse service, the cloud and a file server of this
// process. Each step checks the database file, the downloaded files and what the
// services received.

#include <QtTest>

#include <QTemporaryDir>

#include <httplib.h>

#include <atomic>

#include "core/app/Global.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "support/ClientProcess.h"
#include "support/FileServer.h"
#include "support/LeanCloudDouble.h"
#include "support/ParseServiceDouble.h"
#include "support/TestEnv.h"

namespace {

const QString kUser = QStringLiteral("journey@example.com");
const QString kPassword = QStringLiteral("Jr9#walk-through");
const QString kFirstGroup = QStringLiteral("window第一个任务组");
constexpr qint64 kFirstSize = 300000;
constexpr qint64 kSecondSize = 200000;

}  // namespace

class TestJourney : public QObject {
    Q_OBJECT
private:
    LeanCloudDouble cloud;
    ParseServiceDouble parse;
    FileServer files;
    QTemporaryDir home;
    std::atomic<int> parsed{0};
    QString lastLog;

    QStringList step(const QStringList& commands) {
        QProcessEnvironment env = clientprocess::environment(home.path());
        clientprocess::pointAt(env, cloud, parse);
        const clientprocess::Run run =
            clientprocess::run(QStringLiteral(VIDRAKE_CLIENT_PATH), env, commands);
        lastLog = run.log;
        return clientprocess::linesOf(run);
    }
    QString why(const QStringList& lines) const {
        return lines.join('\n') + "\n" + lastLog.right(3000);
    }

    // The client's database, read between its runs.
    QList<MaterialObject> materials() {
        QString error;
        auto db = Database::open(home.filePath("Documents/sqlite.db"), &error);
        if (!db) return {};
        return queryMaterialObject(*db, {}, {}, QStringLiteral("createDate ASC"))
            .value_or(QList<MaterialObject>{});
    }
    QList<TaskObject> groups() {
        QString error;
        auto db = Database::open(home.filePath("Documents/sqlite.db"), &error);
        if (!db) return {};
        return queryTaskObject(*db, {}, {}, QStringLiteral("createDate ASC"))
            .value_or(QList<TaskObject>{});
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        cloud.addUser(kUser, kPassword);
        const std::string first = files.url("/file/300000").toStdString();
        const std::string second = files.url("/file/200000").toStdString();
        parse.setHandler(
            [this, first, second](const httplib::Request& req, httplib::Response& res) {
                ++parsed;
                const bool isFirst = req.target.find("First") != std::string::npos;
                res.set_content(ParseServiceDouble::okBody(isFirst ? "海边的日落" : "山里的小路",
                                                           "http://127.0.0.1:9/cover.jpeg",
                                                           isFirst ? first : second),
                                "application/json");
            });
    }

    void firstDays() {
        // Start fresh, extract two materials: both land in the first group and, with
        // no account logged in, stay on this machine.
        QStringList out =
            step({"extract", "看看 https://v.douyin.com/First11/ 复制打开", ";", "extract",
                  "再看 https://v.douyin.com/Second2/ 复制打开", ";", "state"});
        QVERIFY2(out.count("extract=ok") == 2, qPrintable(why(out)));
        QCOMPARE(parsed.load(), 2);
        QList<MaterialObject> stored = materials();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].name, QStringLiteral("海边的日落"));
        QCOMPARE(stored[1].name, QStringLiteral("山里的小路"));
        QCOMPARE(groups().size(), 1);
        QCOMPARE(groups()[0].name, kFirstGroup);
        QCOMPARE(stored[0].taskKey, groups()[0].key);
        QVERIFY(cloud.received("POST", "/1.1/classes/SynchronousObject").isEmpty());

        // Task groups: a new group (logged out: nothing goes to the cloud), then the
        // first group's materials selected and downloaded in one batch.
        out = step({"create-group", "旅行", ";", "select-all", kFirstGroup, ";", "download-all",
                    ";", "state"});
        QVERIFY2(
            out.contains("group=ok") && out.contains("selected=2") && out.contains("download=ok"),
            qPrintable(why(out)));
        QCOMPARE(clientprocess::value(out, "downloaded"), QStringLiteral("2"));
        QCOMPARE(groups().size(), 2);
        QCOMPARE(groups()[1].name, QStringLiteral("旅行"));
        QCOMPARE(cloud.records("TaskGroupObject", "name", "").size(), 0);
        QVERIFY(cloud.received("POST", "/1.1/classes/TaskGroupObject").isEmpty());
        stored = materials();
        QVERIFY(FileServer::holdsPattern(stored[0].path, kFirstSize));
        QVERIFY(FileServer::holdsPattern(stored[1].path, kSecondSize));
        const int fetched = files.requests();
        QCOMPARE(fetched, 2);

        // Log in and sync: the account's records arrive (here: one group made by
        // another client of the account).
        cloud.addRecord("TaskGroupObject",
                        QJsonObject{{"username", kUser},
                                    {"name", global::encode_base64(QStringLiteral("云端的组"))},
                                    {"key", "cloud-group-1"},
                                    {"imageurl", ""}});
        out = step({"login", kUser, kPassword, ";", "sync", ";", "state"});
        QVERIFY2(out.contains("login=ok") && out.contains("sync=ok"), qPrintable(why(out)));
        QCOMPARE(clientprocess::value(out, "user"), kUser);
        QCOMPARE(cloud.received("POST", "/1.1/login").size(), 1);
        QCOMPARE(cloud.records("LoginObject", "username", kUser).size(), 1);
        QVERIFY(!cloud.received("GET", "/1.1/classes/SynchronousObject").isEmpty());
        QVERIFY(!cloud.received("GET", "/1.1/classes/TaskGroupObject").isEmpty());
        QCOMPARE(groups().size(), 3);
        QCOMPARE(groups()[2].key, QStringLiteral("cloud-group-1"));
        QCOMPARE(groups()[2].name, QStringLiteral("云端的组"));

        // Clear only the downloaded files: the notice's button ends the application
        // with exit code 0; rows and their paths stay, the files are gone.
        const QList<MaterialObject> before = materials();
        out = step({"clear-files", ";", "state"});
        QVERIFY2(
            out.contains(QStringLiteral("clear=清除完毕,将要关闭应用一次,关闭后请自行打开应用")),
            qPrintable(why(out)));
        QVERIFY2(!out.contains(QStringLiteral("user=") + kUser),
                 "the commands after the clearing ran");
        const QList<MaterialObject> after = materials();
        QCOMPARE(after.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(after[i].path, before[i].path);
            QVERIFY(!QFileInfo::exists(before[i].path));
            QVERIFY(QFileInfo(before[i].path).dir().exists());  // only files go, never folders
        }
        QCOMPARE(groups().size(), 3);

        // Start again: everything is there but the files, and a batch download fetches
        // them again.
        out = step({"state", ";", "select-all", kFirstGroup, ";", "download-all", ";", "state"});
        QVERIFY2(out.contains("download=ok"), qPrintable(why(out)));
        QCOMPARE(clientprocess::value(out, "user"), kUser);
        QCOMPARE(clientprocess::value(out, "groups"), QStringLiteral("3"));
        QCOMPARE(out.count(QStringLiteral("downloaded=0")), 1);
        QCOMPARE(out.count(QStringLiteral("downloaded=2")), 1);
        QCOMPARE(files.requests(), fetched + 2);
        QVERIFY(FileServer::holdsPattern(materials()[0].path, kFirstSize));
    }
};

VIDRAKE_TEST_GUILESS_MAIN(TestJourney)
#include "tst_journey.moc"
