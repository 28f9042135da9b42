#include <QtTest>

#include <QNetworkProxy>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void fileThenEnvironment();
    void nothingBuiltIn();
    void parseEngine_data();
    void parseEngine();
    void localResolverSettings();
    void networkSettings();
    void environmentHoldsNoSettingOfOurs();
    void machineSettingsDoNotReachTests();
    void preferencesKeepTheKeysOfUsersFiles();
    void failedPreferenceWriteIsReported();
};

void TestSettings::fileThenEnvironment() {
    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "[parse]\n"
            "base_url = https://parse.example.com/\n"
            "key = AB12CD34EF56GH78IJ90KL\n"
            "token = 1234567890ABCDEFGHI\n"
            "stall_timeout_ms = 1500\n"
            "[cloud]\n"
            "base_url = https://cloud.example.com\n"
            "app_id = app-from-file\n"
            "app_key = key-from-file\n"
            "[clients]\n"
            "windows_url = https://dl.example.com/vidrake.msi\n"
            "[site]\n"
            "placeholder_image_url = https://site.example.com/none.png\n");
    }
    QProcessEnvironment env;
    env.insert("VIDRAKE_CLOUD_APP_KEY", "key-from-env");
    env.insert("VIDRAKE_SITE_BASE_URL", "https://site.example.com//");
    env.insert("UNRELATED", "x");
    const ServiceSettings s = ServiceSettings::load(file, env);
    QCOMPARE(s.parseBaseUrl, QStringLiteral("https://parse.example.com"));
    QCOMPARE(s.parseKey, QStringLiteral("AB12CD34EF56GH78IJ90KL"));
    QCOMPARE(s.parseToken, QStringLiteral("1234567890ABCDEFGHI"));
    QCOMPARE(s.parseStallTimeoutMs, 1500);
    QVERIFY(s.hasParseService());
    QCOMPARE(s.cloudBaseUrl, QStringLiteral("https://cloud.example.com"));
    QCOMPARE(s.cloudAppId, QStringLiteral("app-from-file"));
    QCOMPARE(s.cloudAppKey, QStringLiteral("key-from-env"));  // the environment wins
    QCOMPARE(s.clientWindowsUrl, QStringLiteral("https://dl.example.com/vidrake.msi"));
    QCOMPARE(s.siteBaseUrl, QStringLiteral("https://site.example.com"));
    QCOMPARE(s.placeholderImageUrl, QStringLiteral("https://site.example.com/none.png"));
    QCOMPARE(s.clientMacosUrl, QString());
}

void TestSettings::nothingBuiltIn() {
    const ServiceSettings s =
        ServiceSettings::load(QStringLiteral("/nonexistent/services.ini"), QProcessEnvironment());
    QVERIFY(!s.hasParseService());
    QCOMPARE(s.parseBaseUrl + s.parseKey + s.parseToken + s.cloudBaseUrl + s.cloudAppId +
                 s.cloudAppKey + s.clientWindowsUrl + s.clientMacosUrl + s.clientAndroidUrl +
                 s.clientWebUrl + s.siteBaseUrl + s.placeholderImageUrl,
             QString());
    // Beside the preferences, which Qt keeps in ~/.config/Vidrake/Vidrake.conf.
    QCOMPARE(ServiceSettings::defaultFile(), testenv::home() + "/.config/Vidrake/services.ini");

    QProcessEnvironment env;
    env.insert("VIDRAKE_PARSE_BASE_URL", "http://127.0.0.1:9");
    env.insert("VIDRAKE_PARSE_KEY", "K");
    env.insert("VIDRAKE_PARSE_TOKEN", "T");
    QVERIFY(ServiceSettings::load(QString(), env).hasParseService());
}

// Which engine extractions use, from the file and the environment (which wins); an
// unknown name leaves the engine as it was.
void TestSettings::parseEngine_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("envEngine");  // null: not set
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("service");

    using E = ServiceSettings::ParseEngine;
    const QByteArray full = "[parse]\nbase_url = http://127.0.0.1:9\nkey = K\ntoken = T\n";
    const QByteArray noToken = "[parse]\nbase_url = http://127.0.0.1:9\nkey = K\n";
    QTest::newRow("nothing: local") << QByteArray() << QString() << int(E::Auto) << false;
    QTest::newRow("auto, service complete") << full << QString() << int(E::Auto) << true;
    QTest::newRow("auto, token missing") << noToken << QString() << int(E::Auto) << false;
    QTest::newRow("file says local") << full + "engine = local\n"
                                     << QString() << int(E::Local) << false;
    QTest::newRow("file says service, none set")
        << QByteArray("[parse]\nengine = Service\n") << QString() << int(E::Service) << true;
    QTest::newRow("environment wins") << full + "engine = local\n"
                                      << QStringLiteral("service") << int(E::Service) << true;
    QTest::newRow("environment local over a full service")
        << full << QStringLiteral(" LOCAL ") << int(E::Local) << false;
    QTest::newRow("unknown name keeps the file's")
        << full + "engine = local\n"
        << QStringLiteral("yt-dlp") << int(E::Local) << false;
    QTest::newRow("unknown name in the file: auto") << full + "engine = remote\n"
                                                    << QString() << int(E::Auto) << true;
}

void TestSettings::parseEngine() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, envEngine);
    QFETCH(int, engine);
    QFETCH(bool, service);
    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    QProcessEnvironment env;
    if (!envEngine.isNull()) env.insert("VIDRAKE_PARSE_ENGINE", envEngine);
    const ServiceSettings s = ServiceSettings::load(file, env);
    QCOMPARE(int(s.parseEngine), engine);
    QCOMPARE(s.usesParseService(), service);
}

// The local resolver's executable, cookies file and time limit: none set by default
// (yt-dlp from PATH, no cookies, 60 s), from the file, and the environment winning.
void TestSettings::localResolverSettings() {
    const ServiceSettings none = ServiceSettings::load(QString(), QProcessEnvironment());
    QCOMPARE(none.ytdlpPath, QString());
    QCOMPARE(none.ytdlpCookies, QString());
    QCOMPARE(none.ytdlpTimeoutMs, 60000);

    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "[parse]\n"
        "ytdlp = /opt/yt/yt-dlp\n"
        "ytdlp_cookies = /home/u/cookies.txt\n"
        "ytdlp_timeout_ms = 1500\n");
    f.close();
    const ServiceSettings fromFile = ServiceSettings::load(file, QProcessEnvironment());
    QCOMPARE(fromFile.ytdlpPath, QStringLiteral("/opt/yt/yt-dlp"));
    QCOMPARE(fromFile.ytdlpCookies, QStringLiteral("/home/u/cookies.txt"));
    QCOMPARE(fromFile.ytdlpTimeoutMs, 1500);

    QProcessEnvironment env;
    env.insert("VIDRAKE_YTDLP", "/usr/local/bin/yt-dlp");
    env.insert("VIDRAKE_YTDLP_COOKIES", "/tmp/c.txt");
    env.insert("VIDRAKE_YTDLP_TIMEOUT_MS", "250");
    const ServiceSettings fromEnv = ServiceSettings::load(file, env);
    QCOMPARE(fromEnv.ytdlpPath, QStringLiteral("/usr/local/bin/yt-dlp"));
    QCOMPARE(fromEnv.ytdlpCookies, QStringLiteral("/tmp/c.txt"));
    QCOMPARE(fromEnv.ytdlpTimeoutMs, 250);

    // A time limit that is no positive number keeps the one before it.
    env.insert("VIDRAKE_YTDLP_TIMEOUT_MS", "0");
    QCOMPARE(ServiceSettings::load(file, env).ytdlpTimeoutMs, 1500);
}

// The proxy and the lowest download speed: defaults, the file, the environment winning,
// and a proxy that is none ignored without its text reaching the log (it may carry a
// password).
void TestSettings::networkSettings() {
    const ServiceSettings none = ServiceSettings::load(QString(), QProcessEnvironment());
    QCOMPARE(none.proxyChoice(), net::Proxy{});
    QCOMPARE(none.downloadLowSpeedBytes, qint64(64 * 1024));
    QCOMPARE(none.downloadLowSpeedWindowMs, 60000);

    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    QVERIFY(ServiceSettings::saveProxy(file, "socks5://127.0.0.1:1080", "me", "pw"));
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("download/low_speed_bytes", 1000);
        ini.setValue("download/low_speed_window_ms", 5000);
    }
    const ServiceSettings fromFile = ServiceSettings::load(file, QProcessEnvironment());
    const net::Proxy proxy = fromFile.proxyChoice();
    QCOMPARE(proxy.mode, net::Proxy::Mode::Manual);
    QCOMPARE(proxy.toQt().type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(proxy.hostPort(), QStringLiteral("127.0.0.1:1080"));
    QCOMPARE(proxy.user, QStringLiteral("me"));
    QCOMPARE(proxy.password, QStringLiteral("pw"));
    QCOMPARE(fromFile.downloadLowSpeedBytes, qint64(1000));
    QCOMPARE(fromFile.downloadLowSpeedWindowMs, 5000);
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    QProcessEnvironment env;
    env.insert("VIDRAKE_PROXY", "none");
    env.insert("VIDRAKE_DOWNLOAD_LOW_SPEED_BYTES", "0");
    const ServiceSettings fromEnv = ServiceSettings::load(file, env);
    QCOMPARE(fromEnv.proxyChoice().mode, net::Proxy::Mode::None);
    QCOMPARE(fromEnv.downloadLowSpeedBytes, qint64(0));

    env.insert("VIDRAKE_PROXY", "ftp://me:S3cret@proxy.lan:21");
    LogCapture log;
    QCOMPARE(ServiceSettings::load(file, env).proxyChoice().mode, net::Proxy::Mode::Manual);
    QVERIFY(log.contains(QStringLiteral("代理设置无效")));
    QVERIFY(!log.contains(QStringLiteral("S3cret")));
}

void TestSettings::environmentHoldsNoSettingOfOurs() {
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) QVERIFY2(!name.startsWith("VIDRAKE_"), qPrintable(name));
}

// A test process started from a shell that carries settings of ours, known or not,
// sees none of them.
void TestSettings::machineSettingsDoNotReachTests() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIDRAKE_PARSE_BASE_URL", "http://127.0.0.1:9");
    env.insert("VIDRAKE_CLIENT_WEB_URL", "https://web.example.com");
    env.insert("VIDRAKE_PLACEHOLDER_IMAGE_URL", "https://site.example.com/none.png");
    env.insert("VIDRAKE_DOWNLOAD_STALL_MS", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"environmentHoldsNoSettingOfOurs"});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardOutput().constData());
}

// Each typed write lands under the key name users' files already hold, reaches the
// file at once, and reads back through a store opened afresh.
void TestSettings::preferencesKeepTheKeysOfUsersFiles() {
    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    {
        QString error;
        const std::unique_ptr<Preferences> p = Preferences::openFile(file, &error);
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->fileName(), file);
        QCOMPARE(p->defaultDir(), std::nullopt);  // nothing chosen is not ""
        QCOMPARE(p->only(), std::nullopt);
        QCOMPARE(p->loopCanLogin(), 0);
        QVERIFY(p->setDefaultDir(QStringLiteral("/srv/视频"), &error));
        QVERIFY(p->setOnly("1700000000000"));
        QVERIFY(p->setUsername("a@example.com"));
        QVERIFY(p->setUsernameLast("b@example.com"));
        QVERIFY(p->setLoopCanLogin(1'700'000'000'123));
        QVERIFY(error.isEmpty());
    }
    {
        QSettings raw(file, QSettings::IniFormat);
        const QList<std::pair<QString, QVariant>> stored = {
            {QStringLiteral("默认文件夹"), QStringLiteral("/srv/视频")},
            {"only", "1700000000000"},
            {"username", "a@example.com"},
            {"username_last", "b@example.com"},
            {"loopCanLogin", "1700000000123"},
        };
        QCOMPARE(raw.allKeys().size(), stored.size());
        for (const auto& [key, value] : stored)
            QCOMPARE(raw.value(key).toString(), value.toString());
    }
    const std::unique_ptr<Preferences> again = Preferences::openFile(file);
    QCOMPARE(again->defaultDir(), std::optional<QString>(QStringLiteral("/srv/视频")));
    QCOMPARE(again->only(), std::optional<QString>("1700000000000"));
    QCOMPARE(again->username(), QStringLiteral("a@example.com"));
    QCOMPARE(again->usernameLast(), QStringLiteral("b@example.com"));
    QCOMPARE(again->loopCanLogin(), 1'700'000'000'123);
    // No folder removes the key: the next start asks again.
    QVERIFY(again->setDefaultDir(std::nullopt));
    QVERIFY(!QSettings(file, QSettings::IniFormat).contains(QStringLiteral("默认文件夹")));
}

// A store whose file cannot be written (its folder is a plain file) says so on every
// write, with the file in the reason; the value is still what this run reads.
void TestSettings::failedPreferenceWriteIsReported() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = dir.filePath("blocker/prefs.ini");
    const std::unique_ptr<Preferences> p = Preferences::openFile(file);
    QVERIFY(p);

    QString error;
    QVERIFY(!p->setUsername("a@example.com", &error));
    QVERIFY2(error.contains(file), qPrintable(error));
    QCOMPARE(p->username(), QStringLiteral("a@example.com"));
    error.clear();
    QVERIFY(!p->setDefaultDir(QStringLiteral("/srv"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(file));

    // Once the folder can hold the file, the next write reaches it: a failure is not
    // remembered past its own write.
    QVERIFY(QFile::remove(dir.filePath("blocker")));
    QVERIFY(QDir().mkpath(dir.filePath("blocker")));
    error.clear();
    QVERIFY2(p->setUsernameLast("b@example.com", &error), qPrintable(error));
    QSettings raw(file, QSettings::IniFormat);
    QCOMPARE(raw.value("username_last").toString(), QStringLiteral("b@example.com"));
    QCOMPARE(raw.value("username").toString(), QStringLiteral("a@example.com"));  // kept
}

VIDRAKE_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
