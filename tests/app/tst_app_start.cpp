#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/store/Database.h"
#include "support/TestEnv.h"

// Starts the real program, as a user would, and reads its console.
class TestAppStart : public QObject {
    Q_OBJECT
private:
    QString output;

    // Starts the app, waits until `line` appears on its console (or the timeout),
    // and reports whether it was still running then.
    bool runUntil(const QStringList& args, const QString& line) {
        QProcess app;
        app.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        output.clear();
        app.start(QStringLiteral(VIDRAKE_APP_PATH), args);
        if (!app.waitForStarted(10000)) return false;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(line) && clock.elapsed() < 20000 &&
               app.state() == QProcess::Running) {
            app.waitForReadyRead(200);
            output += QString::fromUtf8(app.readAll());
        }
        QTest::qWait(300);  // anything after the line that would bring it down
        output += QString::fromUtf8(app.readAll());
        const bool running = app.state() == QProcess::Running;
        app.terminate();
        if (!app.waitForFinished(5000)) app.kill();
        app.waitForFinished(5000);
        return running;
    }

private slots:
    void init() { QDir(testenv::documentsDir()).removeRecursively(); }

    void startsAndOpensItsData() {
        QTemporaryDir dir;
        QFile ini(dir.filePath("services.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[parse]\nbase_url=http://127.0.0.1:9\nkey=K\ntoken=T\n");
        ini.close();
        QVERIFY2(runUntil({"--config", ini.fileName()}, "sqlite数据库地址:"), qPrintable(output));
        QVERIFY2(output.contains("客户端识别码:"), qPrintable(output));
        QVERIFY(output.contains("我是被调用的..."));
        QVERIFY(output.contains("服务设置文件:" + ini.fileName()));
        QVERIFY(output.contains("sqlite数据库地址:" + testenv::documentsDir() + "/sqlite.db"));
        QVERIFY(QFile::exists(testenv::documentsDir() + "/sqlite.db"));
    }

    // Another program holds the database locked: the window paints first, then the log
    // says why there is no database, and the program keeps running.
    void lockedDatabaseDoesNotHoldTheWindow() {
        QVERIFY(runUntil({"--quit-after-first-paint"}, "first-paint") ||
                output.contains("first-paint"));
        QString error;
        auto other = Database::open(testenv::documentsDir() + "/sqlite.db", &error);
        QVERIFY2(other, qPrintable(error));
        QCOMPARE(other->execute(QStringLiteral("BEGIN EXCLUSIVE")), QString());
        QVERIFY2(runUntil({"--report-first-paint"}, "数据库被其他程序占用"), qPrintable(output));
        const qsizetype painted = output.indexOf("first-paint");
        const qsizetype locked = output.indexOf("数据库被其他程序占用");
        QVERIFY2(painted >= 0 && painted < locked, qPrintable(output));
        // The report tells when the window painted: it comes before the work that waits
        // for the first paint (the plug-ins), not after it.
        const qsizetype plugins = output.indexOf("已加载插件");
        QVERIFY2(plugins > painted, qPrintable(output));
        QCOMPARE(other->execute(QStringLiteral("ROLLBACK")), QString());
    }

    void corruptDatabaseDoesNotStopTheApp() {
        QVERIFY(QDir().mkpath(testenv::documentsDir()));
        QFile db(testenv::documentsDir() + "/sqlite.db");
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(QByteArray(8192, 'z'));
        db.close();
        QVERIFY2(runUntil({}, "file is not a database"), qPrintable(output));
        QVERIFY(output.contains("错误:"));
    }
};

VIDRAKE_TEST_GUILESS_MAIN(TestAppStart)
#include "tst_app_start.moc"
