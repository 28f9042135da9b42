#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/Preferences.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {
bool startupDone() {
    return global::db && global::sharedPreferences && global::defaultDocumentDir && global::os;
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init() {
        global::resetForTests();
        testenv::storedPreferences().clear();
        QDir(testenv::documentsDir()).removeRecursively();
    }

    void firstStartMakesIdentityAndDatabase();
    void secondStartKeepsIdentityAndReadsFolder();
    void corruptDatabaseStillStarts();
    void environmentGivesClockAndSystem();
    void platformLabels_data();
    void platformLabels();

    void waitsRunAfterOnePeriod();
    void secondWaitReplacesFirst();
    void waitKeepsPollingUntilSet();
    void resetCancelsPendingWaits();
    void statusBarKeepsTextForTheHomeWindow();
    void readOnlyDatabaseShowsInStatusBar();
    void lockedDatabaseIsTriedAgain();
};

void TestStartup::firstStartMakesIdentityAndDatabase() {
    LogCapture log;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    global::initdata();
    // Nothing happens before control returns to the event loop: the window comes first.
    QVERIFY(!global::sharedPreferences);
    QVERIFY(!global::db);
    QTRY_VERIFY(startupDone());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    bool numeric = false;
    const qint64 only = global::only.toLongLong(&numeric);
    QVERIFY(numeric);
    QVERIFY(only >= before && only <= after);
    QCOMPARE(testenv::storedPreferences().value(prefs::kOnly).toString(), global::only);
    QVERIFY(log.contains("客户端识别码:" + global::only));
    QVERIFY(log.contains("我是被调用的..."));
    QCOMPARE(*global::os, QStringLiteral("Linux,Linux电脑"));
    QVERIFY(!global::defaultDir);

    // The documents folder is created and holds the database.
    QCOMPARE(*global::defaultDocumentDir, testenv::documentsDir());
    const QString dbPath = testenv::documentsDir() + "/sqlite.db";
    QVERIFY(QFile::exists(dbPath));
    QCOMPARE(global::db->path(), dbPath);
    QVERIFY(log.contains("sqlite数据库地址:" + dbPath));
    const auto groups = queryTaskObject(*global::db);
    QCOMPARE(groups->size(), 1);
    QVERIFY(groups->first().isCurrent && groups->first().isHistory);
}

// The clock and the system come from the environment alone: a first start under a
// replaced one takes its time for the identity and the first group, and its platform
// for the label; the reset brings back the real ones.
void TestStartup::environmentGivesClockAndSystem() {
    constexpr qint64 kThen = 1'500'000'000'000;
    global::environment().now = [] { return kThen; };
    global::environment().system = [] {
        return global::SystemInfo{global::Platform::Windows, QStringLiteral("Windows 7 Ultimate")};
    };
    global::initdata();
    QTRY_VERIFY(startupDone());
    QCOMPARE(global::only, QString::number(kThen));
    QCOMPARE(testenv::storedPreferences().value(prefs::kOnly).toString(), QString::number(kThen));
    QCOMPARE(*global::os, QStringLiteral("Windows,Windows电脑"));
    QCOMPARE(global::systemInfo().versionText, QStringLiteral("Windows 7 Ultimate"));
    const auto groups = queryTaskObject(*global::db);
    QCOMPARE(groups->size(), 1);
    QCOMPARE(groups->first().createDate, kThen);

    global::resetForTests();
    QVERIFY(global::currentTimeMs() > kThen);
    QCOMPARE(global::systemInfo().platform, global::currentPlatform());
}

void TestStartup::secondStartKeepsIdentityAndReadsFolder() {
    global::initdata();
    QTRY_VERIFY(startupDone());
    const QString only = global::only;
    testenv::storedPreferences().setValue(QString::fromUtf8(prefs::kDefaultDir), "/srv/视频");
    global::resetForTests();

    LogCapture log;
    global::initdata();
    QTRY_VERIFY(startupDone());
    QCOMPARE(global::only, only);
    QCOMPARE(global::defaultDir.value_or(QString()), QStringLiteral("/srv/视频"));
    QCOMPARE(log.count("already exists"), 3);
    QCOMPARE(queryTaskObject(*global::db)->size(), 1);
}

void TestStartup::corruptDatabaseStillStarts() {
    QVERIFY(QDir().mkpath(testenv::documentsDir()));
    QFile f(testenv::documentsDir() + "/sqlite.db");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, '\x7f'));
    f.close();

    LogCapture log;
    bool waited = false;
    loopWait_db([&] { waited = true; });
    global::initdata();
    QTRY_VERIFY(global::sharedPreferences && global::defaultDocumentDir);
    QTRY_VERIFY(log.contains("file is not a database"));
    QTest::qWait(3 * LoopUtil::kPeriodMs);
    QVERIFY(!global::db);
    QVERIFY(!waited);  // the wait keeps polling
}

void TestStartup::platformLabels_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("label");
    using P = global::Platform;
    QTest::newRow("android") << int(P::Android) << "Android,安卓手机";
    QTest::newRow("ios") << int(P::Ios) << "Ios,苹果手机";
    QTest::newRow("macos") << int(P::MacOs) << "MacOS,苹果电脑";
    QTest::newRow("windows") << int(P::Windows) << "Windows,Windows电脑";
    QTest::newRow("fuchsia") << int(P::Fuchsia) << "Fuchsia,谷歌电脑";
    QTest::newRow("linux") << int(P::Linux) << "Linux,Linux电脑";
    QTest::newRow("other") << int(P::Other) << QString();
}

void TestStartup::platformLabels() {
    QFETCH(int, platform);
    QFETCH(QString, label);
    const auto got = global::platformLabel(static_cast<global::Platform>(platform));
    QCOMPARE(got.has_value(), !label.isEmpty());
    if (got) QCOMPARE(*got, label);
}

void TestStartup::waitsRunAfterOnePeriod() {
    global::initdata();
    QTRY_VERIFY(startupDone());

    int nullCalls = 0;
    loopWait_null([&] { ++nullCalls; });
    QCOMPARE(nullCalls, 1);  // synchronously

    QElapsedTimer clock;
    clock.start();
    qint64 dbAt = -1, prefsAt = -1;
    loopWait_db([&] { dbAt = clock.elapsed(); });
    loopWait_sharedPreferences([&] { prefsAt = clock.elapsed(); });
    QCoreApplication::processEvents();
    QCOMPARE(dbAt, -1);  // never synchronously, even when the value is set
    QTRY_VERIFY(dbAt >= 0 && prefsAt >= 0);
    QVERIFY2(dbAt >= LoopUtil::kPeriodMs - 1, qPrintable(QString::number(dbAt)));
    QVERIFY2(prefsAt >= LoopUtil::kPeriodMs - 1, qPrintable(QString::number(prefsAt)));
}

void TestStartup::secondWaitReplacesFirst() {
    global::initdata();
    QTRY_VERIFY(startupDone());
    QStringList calls;
    loopWait_db([&] { calls << "db1"; });
    loopWait_db([&] { calls << "db2"; });
    loopWait_sharedPreferences([&] { calls << "p1"; });
    loopWait_sharedPreferences([&] { calls << "p2"; });
    QTRY_COMPARE(calls.size(), 2);
    QTest::qWait(3 * LoopUtil::kPeriodMs);
    calls.sort();
    QCOMPARE(calls, (QStringList{"db2", "p2"}));
}

void TestStartup::waitKeepsPollingUntilSet() {
    int calls = 0;
    loopWait_db([&] { ++calls; });
    QTest::qWait(3 * LoopUtil::kPeriodMs);
    QCOMPARE(calls, 0);
    global::initdata();
    QTRY_COMPARE(calls, 1);
    QTest::qWait(3 * LoopUtil::kPeriodMs);
    QCOMPARE(calls, 1);
}

// A wait left pending by one test never runs into the next one.
void TestStartup::resetCancelsPendingWaits() {
    auto runs = std::make_shared<int>(0);
    loopWait_db([runs] { ++*runs; });
    loopWait_sharedPreferences([runs] { ++*runs; });
    global::resetForTests();
    global::initdata();
    QTRY_VERIFY(startupDone());
    QTest::qWait(3 * LoopUtil::kPeriodMs);
    QCOMPARE(*runs, 0);

    // Waiting works as before after the reset.
    loopWait_db([runs] { ++*runs; });
    QTRY_COMPARE(*runs, 1);
}

// Texts set before the home window exists (start-up runs first) are not lost: the
// last one shows as soon as the home window registers its status bar.
void TestStartup::statusBarKeepsTextForTheHomeWindow() {
    global::zhuangtailan("早先");
    global::zhuangtailan("启动时");
    QStringList shown;
    global::setStatusBarSink([&](const QString& t) { shown << t; });
    QCOMPARE(shown, QStringList{"启动时"});
    global::zhuangtailan("获取中...");
    global::setStatusBarSink(nullptr);
    global::zhuangtailan("之后");
    QCOMPARE(shown, (QStringList{"启动时", "获取中..."}));

    QStringList second;
    global::setStatusBarSink([&](const QString& t) { second << t; });
    QCOMPARE(second, QStringList{"之后"});
    global::setStatusBarSink(nullptr);

    global::resetForTests();  // nothing is kept across a reset
    QStringList fresh;
    global::setStatusBarSink([&](const QString& t) { fresh << t; });
    global::setStatusBarSink(nullptr);
    QCOMPARE(fresh, QStringList());
}

// The whole start-up on a database that can only be read: it still starts, and the
// status bar of a home window that comes later says why nothing will be saved.
void TestStartup::readOnlyDatabaseShowsInStatusBar() {
    global::initdata();
    QTRY_VERIFY(startupDone());
    const QString path = global::db->path();
    global::resetForTests();

    LogCapture log;
    QVERIFY(global::openDataBaseIn(testenv::documentsDir(), true));
    const QString expected = "数据库为只读,无法保存:" + path;
    QVERIFY(log.contains(expected));
    QStringList shown;
    global::setStatusBarSink([&](const QString& t) { shown << t; });
    global::setStatusBarSink(nullptr);
    QCOMPARE(shown, QStringList{expected});
}

// Another program holds the database locked at start-up: the log and the status bar
// say so, the application goes on without it, and opens it once the lock is gone.
void TestStartup::lockedDatabaseIsTriedAgain() {
    global::initdata();
    QTRY_VERIFY(startupDone());
    const QString path = global::db->path();
    global::resetForTests();

    QString error;
    auto other = Database::open(path, &error);
    QVERIFY2(other, qPrintable(error));
    QCOMPARE(other->execute(QStringLiteral("BEGIN EXCLUSIVE")), QString());
    LogCapture log;
    QStringList shown;
    global::setStatusBarSink([&](const QString& t) { shown << t; });
    const int waitsBefore = Database::busyWaits();
    global::initdata();
    QTRY_VERIFY(
        log.contains(QStringLiteral("数据库被其他程序占用,关闭占用它的程序后将自动重试:") + path));
    QVERIFY(!global::db);
    QVERIFY(global::sharedPreferences);  // the rest of the start-up went on
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith(QStringLiteral("数据库被其他程序占用")));

    // Still locked at the next try: said once, not again.
    QTest::qWait(global::kLockedRetryMs + 500);
    QVERIFY(!global::db);
    QCOMPARE(log.count(QStringLiteral("数据库被其他程序占用")), 1);
    // Neither try waited for the lock: the interface thread never froze on it.
    QCOMPARE(Database::busyWaits(), waitsBefore);

    QCOMPARE(other->execute(QStringLiteral("ROLLBACK")), QString());
    other.reset();
    QTRY_VERIFY_WITH_TIMEOUT(global::db, 2 * global::kLockedRetryMs);
    QCOMPARE(shown.last(), QStringLiteral("数据库已可以使用"));
    QCOMPARE(queryTaskObject(*global::db)->size(), 1);
    global::setStatusBarSink(nullptr);
}

VIDRAKE_TEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
