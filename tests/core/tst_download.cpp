#include <QtTest>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>

#include "core/Database.h"
#include "core/Global.h"
#include "core/Objects.h"
#include "core/Preferences.h"
#include "core/UiPort.h"
#include "core/browseFile.h"
#include "core/download.h"
#include "core/progressValues.h"
#include "support/FileServer.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

// Stands in for the progress dialog and the folder dialog, and keeps what it saw.
class RecorderPort : public UiPort {
public:
    QStringList toasts;
    QStringList titles;
    QStringList asked;  // pre-filled texts of the folder dialogs
    int dismissals = 0;
    std::function<void()> stop;
    std::optional<QString> answer;  // what the user picks in the folder dialog

    void toast(const QString& text) override { toasts << text; }
    void showProgress(const QString& title, std::function<void()> onStop) override {
        titles << title;
        stop = std::move(onStop);
        progress::listener_progress = 0;
        progress::listener_progressInfos = QStringLiteral("下载中...");
    }
    void dismissProgress() override {
        ++dismissals;
        progress::listener_progress = -1;
    }
    void askSaveFolder(const QString& prefill,
                       std::function<void(const QString&)> onChosen) override {
        asked << prefill;
        if (answer) QTimer::singleShot(0, [a = *answer, onChosen] { onChosen(a); });
    }
};

// Samples the shared progress values, as the dialog does, but more often.
class ProgressSampler : public QObject {
public:
    QStringList infos;
    bool sawUnknownLength = false;
    ProgressSampler() {
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QString info = progress::listener_progressInfos;
            if (infos.isEmpty() || infos.last() != info) infos << info;
            if (std::isnan(progress::listener_progress)) sawUnknownLength = true;
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct Outcome {
    int calls = 0;
    std::optional<QString> failure;
};

download::Completion record(Outcome& out) {
    return [&out](const std::optional<QString>& failure) {
        ++out.calls;
        out.failure = failure;
    };
}

QStringList filesIn(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

}  // namespace

class TestDownload : public QObject {
    Q_OBJECT
private:
    FileServer* server = nullptr;
    QTemporaryDir* home = nullptr;
    RecorderPort* port = nullptr;
    QString folder;

    std::shared_ptr<QList<MaterialObject>> materials(const QStringList& urls) {
        auto list = std::make_shared<QList<MaterialObject>>();
        int n = 0;
        for (const QString& url : urls) {
            MaterialObject m;
            m.name = QStringLiteral("视频 %1/测试").arg(++n);
            m.url = url;
            m.imageUrl = url;
            insertMaterialObject(*global::db, m);
            list->append(m);
        }
        return list;
    }
    QString storedPath(const QString& key, const char* column = "path") {
        const auto rows = queryMaterialObject(*global::db, "key == ?", {key});
        return column == QByteArray("path") ? rows->first().path : rows->first().imagePath;
    }
    void waitFor(const Outcome& out) {
        QTRY_VERIFY_WITH_TIMEOUT(out.calls > 0, 20000);
        QTest::qWait(20);
        QCOMPARE(out.calls, 1);
        QCOMPARE(port->dismissals, port->titles.size());  // the dialog never stays open
    }

private slots:
    void init() {
        global::resetForTests();
        server = new FileServer();
        home = new QTemporaryDir();
        folder = home->filePath("保存 目录");
        QVERIFY(QDir().mkpath(folder));
        global::db = global::openDataBaseIn(home->path());
        global::initSharedPreferences([](QSettings*) {});
        QTRY_VERIFY(global::sharedPreferences);
        global::sharedPreferences->remove(QString::fromUtf8(prefs::kDefaultDir));
        global::defaultDir.reset();
        port = new RecorderPort();
        UiPort::install(port);
        download::setPlatform(download::Platform::native());
    }
    void cleanup() {
        UiPort::install(nullptr);
        delete port;
        delete server;
        delete home;
        global::resetForTests();
    }

    void batchOfThree();
    void emptyBatch();
    void stopDuringSecondOfThree();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void unknownLength();
    void firstFolderBecomesDefault();
    void coverAndInstaller();
    void layouts_data();
    void layouts();
    void windowsMissingFolderFallsBack();
    void coverEndings_data();
    void coverEndings();
    void folderToOpen_data();
    void folderToOpen();
};

void TestDownload::batchOfThree() {
    server->setPieceDelayMs(40);
    auto list = materials({server->url("/file/300000"), server->url("/file/200000"),
                           server->url("/file/250000")});
    ProgressSampler sampler;
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QCOMPARE(port->titles, QStringList{"下载视频"});
    QCOMPARE(port->asked.size(), 0);  // a folder was given

    // 1/3, 2/3 and 3/3 in turn.
    QStringList positions;
    for (const QString& info : sampler.infos) {
        const QString tail = info.section(',', -1);
        if (info.startsWith("下载视频:") && (positions.isEmpty() || positions.last() != tail))
            positions << tail;
    }
    QCOMPARE(positions, (QStringList{"1/3", "2/3", "3/3"}));
    QVERIFY(sampler.infos.contains("下载视频:视频 1/测试,1/3"));

    const QList<qint64> sizes{300000, 200000, 250000};
    for (int i = 0; i < 3; ++i) {
        const MaterialObject& m = list->at(i);
        QVERIFY(m.path.startsWith(folder + QStringLiteral("/视频_%1_测试_").arg(i + 1)));
        QVERIFY(m.path.endsWith(".mp4"));
        QCOMPARE(storedPath(m.key), m.path);
        QVERIFY(FileServer::holdsPattern(m.path, sizes[i]));
    }
    QCOMPARE(filesIn(folder).size(), 3);  // no partial files left behind
}

void TestDownload::emptyBatch() {
    Outcome out;
    download::download_materialObjects_videos(std::make_shared<QList<MaterialObject>>(), folder,
                                              record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QCOMPARE(port->dismissals, 1);
    QCOMPARE(filesIn(folder).size(), 0);
}

void TestDownload::stopDuringSecondOfThree() {
    server->setPieceDelayMs(30);
    auto list = materials({server->url("/file/100000"), server->url("/file/4000000"),
                           server->url("/file/100000")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    // Stop once the second video is arriving.
    QTRY_VERIFY_WITH_TIMEOUT(progress::listener_progressInfos.endsWith(",2/3") &&
                                 progress::listener_progress > 0,
                             20000);
    QVERIFY(port->stop);
    port->stop();
    QCOMPARE(port->toasts, QStringList{"已终止!"});  // at once
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>("已终止!"));

    QVERIFY(!list->at(0).path.isEmpty());
    QCOMPARE(storedPath(list->at(0).key), list->at(0).path);
    QCOMPARE(storedPath(list->at(1).key), QString());
    QCOMPARE(storedPath(list->at(2).key), QString());
    QCOMPARE(filesIn(folder), QStringList{list->at(0).path});  // the partial file is gone
    QCOMPARE(server->requests(), 2);                          // the third was never asked for

    // The next download runs normally with a stop handle of its own.
    server->setPieceDelayMs(0);
    auto cover = std::make_shared<MaterialObject>(list->at(2));
    cover->imageUrl = server->url("/file/5000") + "?x.png";
    Outcome next;
    download::download_materialObject_image(cover, folder, record(next));
    waitFor(next);
    QCOMPARE(next.failure, std::nullopt);
    QVERIFY(cover->imagePath.endsWith(".png"));
    QVERIFY(FileServer::holdsPattern(cover->imagePath, 5000));
}

void TestDownload::failuresLeaveNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("unwritable");
    QTest::newRow("server hangs up mid-body") << "/close/400000" << false;
    QTest::newRow("404") << "/status/404" << false;
    QTest::newRow("500") << "/status/500" << false;
    QTest::newRow("unwritable folder") << "/file/1000" << true;
}

void TestDownload::failuresLeaveNothing() {
    QFETCH(QString, path);
    QFETCH(bool, unwritable);
    // A folder below a plain file cannot be made, whoever runs the test.
    QString target = folder;
    if (unwritable) {
        QFile blocker(folder + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        target = blocker.fileName() + "/sub";
    }
    auto list = materials({server->url(path), server->url("/file/1000")});
    Outcome out;
    download::download_materialObjects_videos(list, target, record(out));
    waitFor(out);
    QVERIFY(out.failure.has_value());
    QVERIFY(!out.failure->isEmpty());
    QCOMPARE(storedPath(list->at(0).key), QString());
    QCOMPARE(storedPath(list->at(1).key), QString());  // the batch ended there
    QCOMPARE(filesIn(folder).size(), unwritable ? 1 : 0);
}

void TestDownload::unknownLength() {
    server->setPieceDelayMs(40);
    auto list = materials({server->url("/nolength/600000")});
    ProgressSampler sampler;
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QVERIFY(FileServer::holdsPattern(list->first().path, 600000));
    QVERIFY(sampler.sawUnknownLength);
    QVERIFY(std::any_of(sampler.infos.cbegin(), sampler.infos.cend(),
                        [](const QString& i) { return i.contains("已接收"); }));
}

void TestDownload::firstFolderBecomesDefault() {
    QVERIFY(!global::defaultDir);
    global::defaultDocumentDir = home->path();
    port->answer = folder;
    auto list = materials({server->url("/file/1000")});
    Outcome out;
    download::download_materialObjects_videos(list, global::defaultDir, record(out));
    waitFor(out);
    QCOMPARE(port->asked, QStringList{home->path()});  // pre-filled with the documents folder
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));
    QCOMPARE(global::sharedPreferences->value(QString::fromUtf8(prefs::kDefaultDir)).toString(),
             folder);

    Outcome again;
    download::download_materialObjects_videos(materials({server->url("/file/1000")}),
                                              global::defaultDir, record(again));
    waitFor(again);
    QCOMPARE(port->asked.size(), 1);  // not asked a second time

    // Cancelling the folder dialog starts nothing.
    port->answer.reset();
    Outcome none;
    download::download_materialObjects_videos(materials({server->url("/file/1000")}), std::nullopt,
                                              record(none));
    QTest::qWait(200);
    QCOMPARE(none.calls, 0);
    QCOMPARE(port->titles.size(), 2);
}

void TestDownload::coverAndInstaller() {
    LogCapture log;
    auto material = std::make_shared<MaterialObject>(materials({server->url("/file/1")})->first());
    material->imageUrl = server->url("/file/7000");
    Outcome cover;
    download::download_materialObject_image(material, folder, record(cover));
    waitFor(cover);
    QCOMPARE(cover.failure, std::nullopt);
    QCOMPARE(storedPath(material->key, "imagePath"), material->imagePath);
    QCOMPARE(storedPath(material->key), QString());  // no other field changes
    QVERIFY(log.contains("下载封面的地址:" + material->imageUrl));

    auto client = std::make_shared<ClientObject>();
    client->name = "Android";
    client->endStr = "apk";
    client->url = server->url("/file/9000");
    insertClientObject(*global::db, *client);
    Outcome installer;
    download::download_clientObject(client, folder, record(installer));
    waitFor(installer);
    QCOMPARE(installer.failure, std::nullopt);
    QCOMPARE(port->titles, (QStringList{"下载视频", "下载应用"}));
    QVERIFY(client->path.endsWith(".apk"));
    QCOMPARE(queryClientObject(*global::db, "key == ?", {client->key})->first().path, client->path);
    QVERIFY(FileServer::holdsPattern(client->path, 9000));
    for (const char* line : {"下载路径:", "下载进度:", "下载完成回应..."}) QVERIFY(log.contains(line));
}

void TestDownload::layouts_data() {
    QTest::addColumn<bool>("windows");
    QTest::newRow("windows") << true;
    QTest::newRow("other platforms") << false;
}

void TestDownload::layouts() {
    QFETCH(bool, windows);
    // A clock that ticks one millisecond per reading, and on the Windows layout a file
    // system that reads backslashes as separators.
    auto clock = std::make_shared<qint64>(1700000000000);
    download::setPlatform(download::Platform{
        windows ? download::Layout::Windows : download::Layout::Posix,
        [clock] { return (*clock)++; },
        [windows](const QString& p) { return windows ? QString(p).replace('\\', '/') : p; }});
    MaterialObject m;
    m.name = "a/b: c";
    m.imageUrl = "https://x/y.PNG";
    ClientObject c;
    c.endStr = "msi";
    const QString sep = windows ? "\\" : "/";
    if (windows) {
        QCOMPARE(download::videoPath(folder, m),
                 folder + "\\1700000000000\\a_b__c_1700000000001.mp4");
        QVERIFY(QFileInfo(folder + "/1700000000000").isDir());  // its own sub-folder
        QCOMPARE(download::coverPath(folder, m), folder + "\\1700000000002\\1700000000003.png");
        QCOMPARE(download::clientPath(folder, c), folder + "\\1700000000004\\1700000000005.msi");
    } else {
        QCOMPARE(download::videoPath(folder, m), folder + "/a_b__c_1700000000000.mp4");
        QCOMPARE(download::coverPath(folder, m), folder + "/1700000000001.png");
        QCOMPARE(download::clientPath(folder, c), folder + "/1700000000002.msi");
    }

    // A whole download on this layout.
    auto list = materials({server->url("/file/3000")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    const QString path = list->first().path;
    QCOMPARE(path.count(sep), folder.count(sep) + (windows ? 2 : 1));
    QVERIFY(FileServer::holdsPattern(QString(path).replace('\\', '/'), 3000));
}

void TestDownload::windowsMissingFolderFallsBack() {
    download::setPlatform(download::Platform{download::Layout::Windows, [] { return qint64(42); },
                                             [](const QString& p) { return QString(p).replace('\\', '/'); }});
    const QString missing = folder + "/不存在";
    LogCapture log;
    QCOMPARE(download::createfolder_windows(missing), missing);
    QVERIFY(log.contains("错误:"));
    // The file then goes straight into the save folder, which the download makes.
    auto list = materials({server->url("/file/2000")});
    Outcome out;
    download::download_materialObjects_videos(list, missing, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QCOMPARE(list->first().path, missing + "\\视频_1_测试_42.mp4");
    QVERIFY(FileServer::holdsPattern(missing + "/视频_1_测试_42.mp4", 2000));
}

void TestDownload::coverEndings_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ending");
    QTest::newRow("jpg") << "https://p.cn/a.jpg" << "jpg";
    QTest::newRow("upper-case PNG") << "https://p.cn/a.PNG" << "png";
    QTest::newRow("jpeg") << "https://p.cn/a.jpeg" << "jpg";
    QTest::newRow("jepg") << "https://p.cn/a.jepg" << "jpeg";
    QTest::newRow("jpg in the query") << "https://p.cn/a.png?f=.jpg" << "jpg";
    QTest::newRow("no ending") << "https://p.cn/image/123" << "jpg";
    QTest::newRow("webp") << "https://p.cn/a.webp" << "jpg";
}

void TestDownload::coverEndings() {
    QFETCH(QString, url);
    QFETCH(QString, ending);
    QCOMPARE(download::coverEnding(url), ending);
}

void TestDownload::folderToOpen_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("windows file in its own folder")
        << true << "C:\\视频\\1700000000000\\a_b_1700000000001.mp4" << "C:\\视频\\1700000000000\\";
    QTest::newRow("windows trailing backslash") << true << "C:\\视频\\" << "C:\\视频\\";
    QTest::newRow("windows without backslash") << true << "C:/x/y.mp4" << "";
    QTest::newRow("posix file") << false << "/home/u/视频 目录/a.mp4" << "/home/u/视频 目录/";
    QTest::newRow("posix backslash in a name") << false << "/home/u/a\\b.mp4" << "/home/u/";
    QTest::newRow("posix without slash") << false << "a.mp4" << "";
}

void TestDownload::folderToOpen() {
    QFETCH(bool, windows);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    auto p = download::Platform::native();
    p.layout = windows ? download::Layout::Windows : download::Layout::Posix;
    download::setPlatform(p);
    QCOMPARE(browseFile::folderOf(path), folder);
    LogCapture log;
    browseFile::browseFile(path);
    QVERIFY(log.contains("打开文件:" + path));
    QVERIFY(log.contains("打开目录:" + folder));
}

VIDRAKE_TEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
