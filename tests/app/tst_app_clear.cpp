// "清除所有数据" on the real program, on a bare X server (Xvfb, no window manager),
// driven with the pointer and the keyboard: the files and both tables go, the notice's
// button ends the program with exit code 0, and the next start has one group again.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"

// The program runs in processes of its own, and the test judges it by exit codes, output, files on
// disk and the database. The test's own database handles live in inner scopes, so they are gone
// before the program is started again.
class TestAppClear : public QObject {
    Q_OBJECT
private:
    static QString documents() { return testenv::documentsDir(); }

    // Starts the program offscreen until its first paint (it opens or makes its data).
    static bool startOnce() {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VIDRAKE_APP_PATH), {"--quit-after-first-paint"});
        // False as well when the program cannot be started or is still running after 30 seconds.
        return app.waitForFinished(30000) && app.exitCode() == 0;
    }
    static int count(Database& db, const char* table) {
        return storerows::count(db, QLatin1String(table));
    }

private slots:
    void clearAllEndsTheProgram() {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xvfb-run or xdotool is missing (scripts/install-deps.sh installs them)");
        // This run creates the database and the single group that the count below expects, so the
        // test depends on a documents folder without earlier groups.
        QVERIFY(startOnce());
        QStringList files;
        {
            QString error;
            auto db = Database::open(documents() + "/sqlite.db", &error);
            QVERIFY2(db, qPrintable(error));
            QCOMPARE(count(*db, "TaskObject"), 1);
            // The materials are attached to the group the program made itself, so both tables have
            // rows to lose.
            const QString group = queryTaskObject(*db)->first().key;
            for (int i = 0; i < 3; ++i) {
                MaterialObject m;
                m.taskKey = group;
                m.name = QStringLiteral("素材%1").arg(i);
                // The one argument replaces both places: for i = 2 the path ends in
                // /1700000000002/1700000000002.mp4. Each material thus has a folder of its own,
                // shared by its video and its image.
                m.path = documents() + QStringLiteral("/%1/%1.mp4").arg(1700000000000 + i);
                m.imagePath = documents() + QStringLiteral("/%1/%1.jpeg").arg(1700000000000 + i);
                for (const QString& path : {m.path, m.imagePath}) {
                    // QFile does not create missing folders. For the image the folder already
                    // exists, which mkpath accepts.
                    QDir().mkpath(QFileInfo(path).path());
                    QFile f(path);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    f.write("bytes");
                    files << path;
                }
                QVERIFY(insertMaterialObject(*db, m));
            }
        }

        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces any inherited platform choice: the program must open a real X window for the
        // pointer and keyboard to reach it.
        env.insert("QT_QPA_PLATFORM", "xcb");
        driver.setProcessEnvironment(env);
        // Error output joins standard output, so readAll() below returns both.
        driver.setProcessChannelMode(QProcess::MergedChannels);
        // The -a option picks a free display number, so other X servers do not get in the way. The
        // driver runs inside that display and receives the program's path as its argument.
        driver.start("xvfb-run",
                     {"-a", "-s", "-screen 0 1280x800x24", QStringLiteral(VIDRAKE_DRIVER_PATH),
                      QStringLiteral(VIDRAKE_APP_PATH)});
        QVERIFY(driver.waitForFinished(60000));
        QFile log(testenv::home() + "/app.log");
        log.open(QIODevice::ReadOnly);
        // Joins the driver's output and the log into one text, which the checks below search and
        // also print when they fail.
        const QString output = QString::fromUtf8(driver.readAll() + log.readAll());
        QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("清除所有数据")), qPrintable(output));
        // Three materials with a video and an image each make the 6 deleted files; none was
        // missing beforehand and none may be left undeleted.
        QVERIFY2(output.contains(QStringLiteral("清除文件: 删除6个, 不存在0个, 未能删除0个")),
                 qPrintable(output));
        // Looks at the disk itself, so the notice's count is not taken on its word.
        for (const QString& path : files) QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        {
            QString error;
            auto db = Database::open(documents() + "/sqlite.db", &error);
            QVERIFY2(db, qPrintable(error));
            // Zero groups, not one: the replacement group must not appear before the next start,
            // which the last part checks separately.
            QCOMPARE(count(*db, "TaskObject"), 0);
            QCOMPARE(count(*db, "MaterialObject"), 0);
        }

        // The next start makes the first group again.
        QVERIFY(startOnce());
        QString error;
        auto db = Database::open(documents() + "/sqlite.db", &error);
        QVERIFY2(db, qPrintable(error));
        // Exactly one group shows that the start after a clearing behaves like the very first one.
        QCOMPARE(count(*db, "TaskObject"), 1);
    }
};

VIDRAKE_TEST_GUILESS_MAIN(TestAppClear)
#include "tst_app_clear.moc"
