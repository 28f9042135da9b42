/*
 * Tests the path-opening plug-in in layers: the method dispatch against a recording platform, the
 * version wording against made-up version numbers, and the built library loaded through a plugin
 * host. initTestCase() runs first and writes a shell script that stands in for the real opener,
 * names it in an environment variable and loads the library; the tests of the real plug-in share
 * that host and read what the script recorded. The last tests cover libraries that cannot be
 * loaded. startUpWithoutPluginGoesOn() changes state of the whole process, so nothing before it
 * may register the application's host.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/utsname.h>
#include <unistd.h>

#include <memory>

#include "PathOpenerPlugin.h"
#include "core/plugin/PathOpener.h"
#include "core/plugin/pluginHost.h"
#include "plugin_api/host/HostRegistrar.h"
#include "plugin_api/host/PluginLibrary.h"
#include "support/TestEnv.h"

using namespace vidrake::plugin;

Q_DECLARE_METATYPE(vidrake::plugin::MethodCall)
Q_DECLARE_METATYPE(vidrake::plugin::ReplyEnvelope)

namespace {

// Stands in for the operating system: remembers what it was asked to open.
class RecordingPlatform : public path_opener::Platform {
public:
    std::string platformVersion() override { return "Recorder 1.0"; }
    void open(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

Value pathArgs(const std::string& path) {
    return Value(Value::Map{{Value("path"), Value(path)}});
}

const ReplyEnvelope kArgumentsError = ReplyEnvelope::error("arguments error", "", Value());

// The awkward folder names every opener test goes through.
const QStringList kTrickyPaths = {
    QStringLiteral("/tmp/with space/and more"),
    QStringLiteral("/tmp/say \"hi\"/x"),
    QStringLiteral("/tmp/it's/o'clock"),
    QStringLiteral("/tmp/视频 下载/"),
    QStringLiteral("/tmp/emoji 😀🎬"),
    QStringLiteral("/tmp/$(touch pwned) `id`; ls | cat & >out"),
    QStringLiteral("/tmp/line\nbreak\ttab"),
    QStringLiteral("C:\\Users\\张三\\Videos\\"),
};

// Children of this process that have ended but were not reaped.
int zombieChildren() {
    int zombies = 0;
    const QString self = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Happens for folders that are not processes, or when a process ended during the scan.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ..."; the name may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Cutting after the last parenthesis makes the state field 0 and the parent field 1: "42
        // (a) b) Z 7 1" gives Z and 7. Z marks a process that ended and waits for its parent to
        // collect it.
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self.toLatin1()) ++zombies;
    }
    return zombies;
}

}  // namespace

class TestPathOpener : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void dispatch_data();
    void dispatch();
    void versionWords_data();
    void versionWords();

    void realPluginOpensOneUnchangedItem_data();
    void realPluginOpensOneUnchangedItem();
    void realPluginAnswers_data();
    void realPluginAnswers();
    void pluginExportsOnlyItsEntryPoint();
    void pluginLiesBesideTheApplication();
    void missingLibraryOrExport_data();
    void missingLibraryOrExport();
    void startUpWithoutPluginGoesOn();

private:
    QString m_recordFile;
    QString m_recorder;
    // Removes the folder when destroyed. Members are destroyed in reverse order, so m_host below
    // goes first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<pluginHost::PluginHost> m_host;
};

// A check that fails here makes QtTest skip the test functions, so they may rely on m_host being
// loaded.
void TestPathOpener::initTestCase() {
    // A folder with a space in its name: the opener's own path must not be split.
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/path opener XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_recordFile = m_dir->filePath(QStringLiteral("record"));
    m_recorder = m_dir->filePath(QStringLiteral("recorder"));
    QFile script(m_recorder);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes its arguments, each ended by a NUL, then renames the file into place
    // so the test never reads half of it.
    script.write(
        "#!/bin/sh\n"
        "out='" +
        m_recordFile.toUtf8() +
        "'\n"
        "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // Closing writes out buffered text and ends write access; the system may refuse to run a
    // script still open for writing.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Set before the plug-in is loaded, so it is in place whether the variable is read at load or
    // at each call.
    qputenv("VIDRAKE_PATH_OPENER", m_recorder.toUtf8());

    m_host = std::make_unique<pluginHost::PluginHost>();
    QVERIFY(
        m_host->load(QStringLiteral(VIDRAKE_PATH_OPENER_PLUGIN), pluginHost::kPathOpenerExport));
    // A successful load alone does not show that the entry point registered anything under the
    // channel.
    QVERIFY(m_host->registrar().hasHandler(path_opener::kChannel));
}

void TestPathOpener::dispatch_data() {
    QTest::addColumn<MethodCall>("call");
    QTest::addColumn<ReplyEnvelope>("reply");
    QTest::addColumn<QStringList>("opened");
    const ReplyEnvelope opened = ReplyEnvelope::success("成功");

    QTest::newRow("version") << MethodCall{"getPlatformVersion", Value()}
                             << ReplyEnvelope::success("Recorder 1.0") << QStringList();
    QTest::newRow("version ignores arguments")
        << MethodCall{"getPlatformVersion", Value(Value::List{Value(1)})}
        << ReplyEnvelope::success("Recorder 1.0") << QStringList();
    for (const QString& path : kTrickyPaths) {
        QTest::addRow("browse %s", qPrintable(path))
            << MethodCall{"browseFile", pathArgs(path.toStdString())} << opened
            << QStringList{path};
    }
    // Emptiness is not an argument error: the platform still gets the empty string. A null QString
    // compares equal to the empty one that comes back.
    QTest::newRow("browse empty path")
        << MethodCall{"browseFile", pathArgs("")} << opened << QStringList{QString()};
    QTest::newRow("browse with other entries")
        << MethodCall{"browseFile", Value(Value::Map{{Value("path"), Value("/srv")},
                                                     {Value("extra"), Value(true)}})}
        << opened << QStringList{QStringLiteral("/srv")};
    // From here to the unknown method, each row breaks the shape of a map with text under "path",
    // and the empty list demands that nothing is opened.
    QTest::newRow("browse list") << MethodCall{"browseFile", Value(Value::List{Value("/srv")})}
                                 << kArgumentsError << QStringList();
    QTest::newRow("browse without arguments")
        << MethodCall{"browseFile", Value()} << kArgumentsError << QStringList();
    QTest::newRow("browse text argument")
        << MethodCall{"browseFile", Value("/srv")} << kArgumentsError << QStringList();
    QTest::newRow("browse map without path")
        << MethodCall{"browseFile", Value(Value::Map{{Value("Path"), Value("/srv")}})}
        << kArgumentsError << QStringList();
    QTest::newRow("browse path not text")
        << MethodCall{"browseFile", Value(Value::Map{{Value("path"), Value(std::int32_t{1})}})}
        << kArgumentsError << QStringList();
    QTest::newRow("browse path as bytes")
        << MethodCall{"browseFile", Value(Value::Map{{Value("path"), Value(Value::Bytes{'/'})}})}
        << kArgumentsError << QStringList();
    // The arguments would suit browseFile, so the refusal comes from the name alone.
    QTest::newRow("unknown method") << MethodCall{"openFile", pathArgs("/srv")}
                                    << ReplyEnvelope::notImplemented() << QStringList();
    QTest::newRow("method name case matters") << MethodCall{"BrowseFile", pathArgs("/srv")}
                                              << ReplyEnvelope::notImplemented() << QStringList();
}

void TestPathOpener::dispatch() {
    QFETCH(MethodCall, call);
    QFETCH(ReplyEnvelope, reply);
    QFETCH(QStringList, opened);
    RecordingPlatform platform;
    // Collects the replies in a vector so that a second answer would show; answer() takes over the
    // MethodResult that reports to it.
    std::vector<ReplyEnvelope> replies;
    path_opener::answer(platform, call, std::make_unique<MethodResult>([&](const ReplyEnvelope& r) {
                            replies.push_back(r);
                        }));
    QCOMPARE(replies.size(), std::size_t{1});
    QVERIFY(replies[0] == reply);
    QStringList got;
    for (const std::string& p : platform.opened) got << QString::fromStdString(p);
    QCOMPARE(got, opened);
}

void TestPathOpener::versionWords_data() {
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<unsigned>("minor");
    QTest::addColumn<QString>("text");
    QTest::newRow("11 (reports 10.0)") << 10u << 0u << "Windows 10+";
    QTest::newRow("10.1") << 10u << 1u << "Windows 10+";
    QTest::newRow("8.1") << 6u << 3u << "Windows 8";
    QTest::newRow("8") << 6u << 2u << "Windows 8";
    QTest::newRow("7") << 6u << 1u << "Windows 7";
    // Below 6.1 there is no name to add, so the text ends after the space.
    QTest::newRow("Vista") << 6u << 0u << "Windows ";
    QTest::newRow("XP") << 5u << 1u << "Windows ";
}

void TestPathOpener::versionWords() {
    QFETCH(unsigned, major);
    QFETCH(unsigned, minor);
    QFETCH(QString, text);
    // Major first, then minor, as the system compares versions.
    const auto atLeast = [&](unsigned wantMajor, unsigned wantMinor) {
        // For 6.3, (6, 2) holds and (10, 0) does not. For 5.1, (6, 0) fails on the major number
        // before the minor one can count.
        return major > wantMajor || (major == wantMajor && minor >= wantMinor);
    };
    QCOMPARE(QString::fromStdString(path_opener::windowsVersionText(atLeast)), text);
}

void TestPathOpener::realPluginOpensOneUnchangedItem_data() {
    QTest::addColumn<QString>("path");
    // addRow() takes a printf format. Passing the path as an argument keeps a percent sign in it
    // from being read as a directive.
    for (const QString& path : kTrickyPaths) QTest::addRow("%s", qPrintable(path)) << path;
}

void TestPathOpener::realPluginOpensOneUnchangedItem() {
    QFETCH(QString, path);
    // A record left by the previous row would otherwise satisfy the wait below at once.
    QFile::remove(m_recordFile);
    std::optional<QString> reply;
    int replies = 0;
    PathOpener opener(m_host.get());
    opener.browseFile({{QStringLiteral("path"), path}}, [&](std::optional<QString> text) {
        ++replies;
        reply = text;
    });
    QCOMPARE(replies, 0);  // delivered from the event loop
    // Delivers the queued reply now, without running an event loop. The callback writes to locals
    // by reference, so this has to happen before they go out of scope.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(replies, 1);
    QCOMPARE(reply, std::optional<QString>(QStringLiteral("成功")));

    // The opener is not waited for: give the recorder time to run.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_recordFile), 20000);
    QFile record(m_recordFile);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QByteArray bytes = record.readAll();
    QVERIFY(bytes.endsWith('\0'));
    // Each argument ends with a NUL, so without the cut a single argument would split into itself
    // and an empty second part. An argument cannot contain a NUL, which makes the split
    // unambiguous.
    bytes.chop(1);
    const QList<QByteArray> arguments = bytes.split('\0');
    QCOMPARE(arguments.size(), 1);
    QCOMPARE(QString::fromUtf8(arguments[0]), path);
    // And reaped once it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(zombieChildren(), 0, 20000);
}

void TestPathOpener::realPluginAnswers_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<ReplyEnvelope>("reply");
    // The expected text is built from uname() at run time, as system name, space and release,
    // since it differs from machine to machine.
    utsname name{};
    QCOMPARE(uname(&name), 0);
    QTest::newRow("version") << "getPlatformVersion" << QVariant()
                             << ReplyEnvelope::success(std::string(name.sysname) + " " +
                                                       name.release);
    QTest::newRow("list arguments")
        << "browseFile" << QVariant(QVariantList{QStringLiteral("/tmp")}) << kArgumentsError;
    // The number 5 has to reach the plug-in as a number; were it turned into text, the path would
    // be accepted.
    QTest::newRow("path not text")
        << "browseFile" << QVariant(QVariantMap{{QStringLiteral("path"), 5}}) << kArgumentsError;
    QTest::newRow("unknown method") << "open" << QVariant() << ReplyEnvelope::notImplemented();
}

void TestPathOpener::realPluginAnswers() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(ReplyEnvelope, reply);
    int replies = 0;
    ReplyEnvelope got;
    // This call answers before it returns, unlike PathOpener::browseFile(), whose reply is posted;
    // hence no event handling before the count is checked.
    m_host->invokeMethod(QString::fromLatin1(path_opener::kChannel), method, arguments,
                         [&](const ReplyEnvelope& r) {
                             ++replies;
                             got = r;
                         });
    QCOMPARE(replies, 1);
    QVERIFY2(got == reply, got.errorCode.c_str());
}

void TestPathOpener::pluginExportsOnlyItsEntryPoint() {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    QStringLiteral(VIDRAKE_PATH_OPENER_PLUGIN)});
    QVERIFY(nm.waitForFinished(60000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // A defined symbol has three fields: address, type and name. The empty piece after the
        // last newline has fewer and is dropped.
        if (parts.size() == 3) names << QString::fromLatin1(parts[2]);
    }
    QCOMPARE(names, QStringList{QString::fromLatin1(pluginHost::kPathOpenerExport)});
}

void TestPathOpener::pluginLiesBesideTheApplication() {
    // The first check wants a library in the application folder under the name the host looks for;
    // the second wants the library tested here to carry that same name.
    QVERIFY(QFile::exists(
        QDir(QStringLiteral(VIDRAKE_APP_DIR)).filePath(pluginHost::pathOpenerLibraryName())));
    QCOMPARE(QFileInfo(QStringLiteral(VIDRAKE_PATH_OPENER_PLUGIN)).fileName(),
             pluginHost::pathOpenerLibraryName());
}

void TestPathOpener::missingLibraryOrExport_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("exportName");
    QTest::addColumn<QString>("reason");
    const QString missing = m_dir->filePath(QStringLiteral("gone/libpath_opener_plugin.so"));
    QTest::newRow("missing library") << missing << pluginHost::kPathOpenerExport
                                     << QStringLiteral("cannot open library: %1").arg(missing);
    // The recorder script exists and can be read, but it is no shared library, so it has to end in
    // the same message as a missing file.
    QTest::newRow("not a library") << m_recorder << pluginHost::kPathOpenerExport
                                   << QStringLiteral("cannot open library: %1").arg(m_recorder);
    QTest::newRow("missing export")
        << QStringLiteral(VIDRAKE_PATH_OPENER_PLUGIN) << "OtherPluginRegisterWithRegistrar"
        << QStringLiteral("no export OtherPluginRegisterWithRegistrar: ");
}

void TestPathOpener::missingLibraryOrExport() {
    QFETCH(QString, library);
    QFETCH(QString, exportName);
    QFETCH(QString, reason);
    // A warning (the test fails if it does not come) naming the library and why.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^错误:无法加载插件 ") +
                                            QRegularExpression::escape(library + ":") + ".*" +
                                            QRegularExpression::escape(reason)));
    pluginHost::PluginHost host;
    QVERIFY(!host.load(library, exportName.toLatin1().constData()));
    QCOMPARE(host.registrar().adoptedCount(), std::size_t{0});

    // The opener then gives nothing, and says so only through its callback.
    std::optional<QString> reply = QStringLiteral("unset");
    // The opener is a temporary and is gone before the posted events are sent, so the reply must
    // not depend on it.
    PathOpener(&host).browseFile({{QStringLiteral("path"), QStringLiteral("/tmp")}},
                                 [&](std::optional<QString> text) { reply = text; });
    QCoreApplication::sendPostedEvents();
    // Empty, and no longer "unset": this tells a callback that brought nothing from one that never
    // came.
    QCOMPARE(reply, std::optional<QString>());
}

void TestPathOpener::startUpWithoutPluginGoesOn() {
    // The test program's folder holds no plug-in: start-up warns and goes on.
    const QString expected = QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).filePath(pluginHost::pathOpenerLibraryName()));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^错误:无法加载插件 ") +
                                            QRegularExpression::escape(expected + ":")));
    // Holds only while no earlier test has called registerPlugins(), which sets up the host for
    // the whole process.
    QVERIFY(!pluginHost::appHost());
    pluginHost::registerPlugins();
    QVERIFY(pluginHost::appHost());
    std::optional<QString> reply = QStringLiteral("unset");
    PathOpener().browseFile({{QStringLiteral("path"), QStringLiteral("/tmp")}},
                            [&](std::optional<QString> text) { reply = text; });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reply, std::optional<QString>());
}

// Posted events and applicationDirPath() need a QCoreApplication object, which the codec tests do
// without.
VIDRAKE_TEST_GUILESS_MAIN(TestPathOpener)
#include "tst_path_opener.moc"
