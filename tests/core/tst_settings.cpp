#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include "core/app/ServiceSettings.h"
#include "support/TestEnv.h"

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void fileThenEnvironment();
    void nothingBuiltIn();
    void environmentHoldsNoSettingOfOurs();
    void machineSettingsDoNotReachTests();
};

void TestSettings::fileThenEnvironment() {
    QTemporaryDir dir;
    const QString file = dir.filePath("services.ini");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[parse]\n"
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
    const ServiceSettings s = ServiceSettings::load(QStringLiteral("/nonexistent/services.ini"),
                                                    QProcessEnvironment());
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

VIDRAKE_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
