/*
 * Runs real downloads of videos, covers and installers from a local HTTP server into a temporary
 * folder, then checks the files on disk, the paths stored in the database, the texts shown and the
 * requests the server counted. RecorderPort takes the place of the dialogs, and a run reports its
 * end into an Outcome or a list of BatchResult that the test waits for while the event loop turns.
 * Database, default folder, preferences, platform layout and service settings are global, so
 * init() builds them and cleanup() resets them around each test row. A test usually creates its
 * rows with materials(), sets the server's pace or a setting, starts the download, waits, and only
 * then compares.
 */
#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <httplib.h>

#include <cmath>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/app/progressValues.h"
#include "core/download/browseFile.h"
#include "core/download/download.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "support/FileServer.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"
#include "support/TestEnv.h"

namespace {

// Stands in for the progress dialog and the folder dialog, and keeps what it saw.
class RecorderPort : public UiPort {
public:
    QStringList toasts;
    QStringList titles;
    QStringList asked;  // pre-filled texts of the folder dialogs
    // Compared with titles.size() in waitFor(): the two match only when each progress dialog that
    // was opened has also been dismissed.
    int dismissals = 0;
    std::function<void()> stop;          // of the dialog shown last
    QList<std::function<void()>> stops;  // of every dialog, in order
    // Empty means the user cancels: the question is still recorded in asked, but the callback is
    // never run.
    std::optional<QString> answer;       // what the user picks in the folder dialog

    void toast(const QString& text) override { toasts << text; }
    void showProgress(const QString& title, std::function<void()> onStop) override {
        titles << title;
        // The copy has to be taken before the next line moves onStop away; the other way round,
        // stop would hold an emptied function.
        stop = onStop;
        stops << std::move(onStop);
        progress::listener_progress = 0;
        progress::listener_progressInfos = QStringLiteral("下载中...");
    }
    // Sets the shared fraction to -1, so a test that waits for a fraction above 0 cannot be
    // satisfied by what an earlier run left behind.
    void dismissProgress() override {
        ++dismissals;
        progress::listener_progress = -1;
    }
    void askSaveFolder(const QString& prefill,
                       std::function<void(const QString&)> onChosen) override {
        asked << prefill;
        // The answer arrives through a zero timer, so the caller has returned to the event loop
        // before onChosen runs, as with a real dialog. The text is captured by value, so changing
        // or resetting answer afterwards does not alter a reply already on its way.
        if (answer) QTimer::singleShot(0, [a = *answer, onChosen] { onChosen(a); });
    }
};

// Samples the shared progress values, as the dialog does, but more often.
class ProgressSampler : public QObject {
public:
    QStringList infos;
    // An unknown length shows as a NaN fraction. NaN compares unequal to everything, itself
    // included, so std::isnan is the way to catch it.
    bool sawUnknownLength = false;
    ProgressSampler() {
        // Two milliseconds is well below the 40 ms piece delay of the tests that sample, so a text
        // shown for the length of one piece is still seen.
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QString info = progress::listener_progressInfos;
            // Keeps only changes, in order: a text that stands for many ticks is stored once, but
            // it is stored again if it returns after another one.
            if (infos.isEmpty() || infos.last() != info) infos << info;
            if (std::isnan(progress::listener_progress)) sawUnknownLength = true;
        });
        m_timer.start();
    }

private:
    // A member, so sampling ends when the sampler leaves the test's scope. It ticks only while the
    // event loop runs, for example inside waitFor().
    QTimer m_timer;
};

// How a run ended, as told by its completion callback. A missing failure means success, but only
// once calls is above 0: before that it merely means that nothing has been reported yet.
struct Outcome {
    int calls = 0;
    std::optional<QString> failure;
};

// The callback keeps a reference to out, so the Outcome must live until the run has ended. It
// counts the calls instead of setting a flag, which lets a test notice a completion that is
// reported twice.
download::Completion record(Outcome& out) {
    return [&out](const std::optional<QString>& failure) {
        ++out.calls;
        out.failure = failure;
    };
}

// Backdates a file's modification time, as if a run that ended long ago wrote it.
bool writeOld(const QString& path, const QDateTime& when) {
    QFile f(path);
    // "leftover" has 8 bytes, so a short write counts as a failure. The flush must precede
    // setFileTime: data still buffered would be written when the file closes and would move the
    // modification time back to now.
    if (!f.open(QIODevice::WriteOnly) || f.write("leftover") != 8 || !f.flush()) return false;
    return f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Lists files at every depth, hidden ones too, so a forgotten partial file cannot escape a check.
// The result is sorted because directory iteration promises no order. Folders are not listed, so
// an empty sub-folder has to be checked separately.
QStringList filesIn(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

}  // namespace

// QtTest runs the private slots as tests, with init() and cleanup() around each one. A slot whose
// name ends in _data fills a table first, and the slot it is named after then runs once per row,
// each time with a new server, folder and database.
class TestDownload : public QObject {
    Q_OBJECT
private:
    // These three are created in init() and deleted in cleanup(), so no test may keep or use them
    // beyond its own run.
    FileServer* server = nullptr;
    QTemporaryDir* home = nullptr;
    RecorderPort* port = nullptr;
    QString folder;

    // Stores one row per address and returns the same objects as a list, ready to be handed to a
    // download. Both the video and the cover address are set to the given one, so a test that
    // needs a different cover overwrites imageUrl on its own copy.
    std::shared_ptr<QList<MaterialObject>> materials(const QStringList& urls) {
        auto list = std::make_shared<QList<MaterialObject>>();
        int n = 0;
        for (const QString& url : urls) {
            MaterialObject m;
            // The name has a space and a slash on purpose, since neither may reach the file name
            // unchanged. Numbers start at 1: the second address becomes "视频 2/测试".
            m.name = QStringLiteral("视频 %1/测试").arg(++n);
            m.url = url;
            m.imageUrl = url;
            insertMaterialObject(*global::db, m);
            list->append(m);
        }
        return list;
    }
    // Reads the path back from the database instead of the object in memory, so it shows what
    // would survive a restart. Any column name other than "path" yields imagePath. The key must
    // belong to a stored row, because first() needs a non-empty list.
    QString storedPath(const QString& key, const char* column = "path") {
        const auto rows = queryMaterialObject(*global::db, "key == ?", {key});
        // Wrapping the name in a QByteArray compares the characters; comparing two const char
        // pointers would compare addresses.
        return column == QByteArray("path") ? rows->first().path : rows->first().imagePath;
    }
    // Waits up to 20 seconds for the end of a run and then 20 ms more, so that a second, wrong
    // completion has time to arrive and be counted. A check that fails here is recorded and leaves
    // this helper only; the calling test goes on to its next line.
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
        // The save folder has a space and Chinese characters in its name, so each test that saves
        // into it also covers such paths.
        folder = home->filePath("保存 目录");
        QVERIFY(QDir().mkpath(folder));
        global::db = global::openDataBaseIn(home->path());
        global::initSharedPreferences([](Preferences*) {});
        // The preferences may become available only after the call has returned, so the event loop
        // has to turn here before the lines below touch them.
        QTRY_VERIFY(global::sharedPreferences);
        // A default folder can be remembered in two places, the stored preferences and
        // global::defaultDir. Both are cleared, or a folder chosen in an earlier test would keep
        // the folder dialog from appearing.
        testenv::storedPreferences().remove(QString::fromUtf8(prefs::kDefaultDir));
        global::defaultDir.reset();
        port = new RecorderPort();
        UiPort::install(port);
        // Some tests install a Windows layout or a clock of their own; going back to the native
        // platform keeps that from leaking into the next test.
        download::setPlatform(download::Platform::native());
        ServiceSettings::current() = ServiceSettings{};
    }
    void cleanup() {
        // The port is uninstalled before it is deleted, so that nothing can reach it through
        // UiPort while the rest is torn down.
        UiPort::install(nullptr);
        delete port;
        delete server;
        delete home;
        global::resetForTests();
        ServiceSettings::current() = ServiceSettings{};
    }

    void batchOfThree();
    void emptyBatch();
    void stopDuringSecondOfThree();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void unknownLength();
    void staleStopLeavesNextRunning();
    void hangUpNeverAccepted();
    void stalledDownloadFails();
    void leftoversOfACrash_data();
    void leftoversOfACrash();
    void diskFull();
    void unfollowedRedirectsFail_data();
    void unfollowedRedirectsFail();
    void unusableRepliesStoreNothing_data();
    void unusableRepliesStoreNothing();
    void selectedBatchIntoTheChosenFolder();
    void stopForExitRemovesThePartial();
    void unsafeCharactersDownload();
    void unsafeCharactersSentEncoded_data();
    void unsafeCharactersSentEncoded();
    void unusableAddressesRefused_data();
    void unusableAddressesRefused();
    void firstFolderBecomesDefault();
    void coverAndInstaller();
    void layouts_data();
    void layouts();
    void windowsMissingFolderFallsBack();
    void coverEndings_data();
    void coverEndings();
    void folderToOpen_data();
    void folderToOpen();
    void batchReusesConnections_data();
    void batchReusesConnections();
    void slowFileDoesNotHoldBackTheOthers();
    void stopInParallelBatch();
    void failuresAmongParallelFiles();
    void batchFractions_data();
    void batchFractions();
    void parallelSetting_data();
    void parallelSetting();
};

void TestDownload::batchOfThree() {
    // Slows the server so that each file takes long enough for the sampler to see its position
    // text.
    server->setPieceDelayMs(40);
    auto list = materials(
        {server->url("/file/300000"), server->url("/file/200000"), server->url("/file/250000")});
    ProgressSampler sampler;
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QCOMPARE(port->titles, QStringList{"下载视频"});
    QCOMPARE(port->asked.size(), 0);  // a folder was given

    // 1/3, 2/3 and 3/3 in turn.
    QStringList positions;
    // A text such as "下载视频:视频 2/测试,2/3" is cut at its last comma, leaving "2/3". Repeats are
    // dropped, as the text may change while the position stays the same. What remains must be the
    // three positions in order, none skipped and none revisited.
    for (const QString& info : sampler.infos) {
        const QString tail = info.section(',', -1);
        if (info.startsWith("下载视频:") && (positions.isEmpty() || positions.last() != tail))
            positions << tail;
    }
    QCOMPARE(positions, (QStringList{"1/3", "2/3", "3/3"}));
    QVERIFY(sampler.infos.contains("下载视频:视频 1/测试,1/3"));

    // Three different sizes: if two files were swapped, the size would not match the row it is
    // stored under.
    const QList<qint64> sizes{300000, 200000, 250000};
    for (int i = 0; i < 3; ++i) {
        const MaterialObject& m = list->at(i);
        // "视频 1/测试" becomes "视频_1_测试_": the space and the slash each turn into an underscore, and
        // a number that keeps names apart follows before the ending.
        QVERIFY(m.path.startsWith(folder + QStringLiteral("/视频_%1_测试_").arg(i + 1)));
        QVERIFY(m.path.endsWith(".mp4"));
        QCOMPARE(storedPath(m.key), m.path);
        QVERIFY(FileServer::holdsPattern(m.path, sizes[i]));
    }
    QCOMPARE(filesIn(folder).size(), 3);  // no partial files left behind
}

// An empty list is no error: the run opens its dialog, closes it again and reports success exactly
// once, without touching the folder.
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
    // At this pace the 4 000 000 bytes of the second file take long enough for the stop to fall in
    // the middle of it.
    server->setPieceDelayMs(30);
    auto list = materials(
        {server->url("/file/100000"), server->url("/file/4000000"), server->url("/file/100000")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    // Stop once the second video is arriving.
    QTRY_VERIFY_WITH_TIMEOUT(
        progress::listener_progressInfos.endsWith(",2/3") && progress::listener_progress > 0,
        20000);
    QVERIFY(port->stop);
    port->stop();
    // Checked before the event loop turns again, which shows that the toast comes from the stop
    // call itself and not from the later end of the run.
    QCOMPARE(port->toasts, QStringList{"已终止!"});  // at once
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>("已终止!"));

    // What was finished before the stop stays, both on disk and in the database; only the file in
    // flight is discarded.
    QVERIFY(!list->at(0).path.isEmpty());
    QCOMPARE(storedPath(list->at(0).key), list->at(0).path);
    QCOMPARE(storedPath(list->at(1).key), QString());
    QCOMPARE(storedPath(list->at(2).key), QString());
    QCOMPARE(filesIn(folder), QStringList{list->at(0).path});  // the partial file is gone
    QCOMPARE(server->requests(), 2);                           // the third was never asked for

    // The next download runs normally with a stop handle of its own.
    server->setPieceDelayMs(0);
    // A copy of the third material, whose video was not fetched. The added "?x.png" plays no part
    // in what the server sends; it gives the cover address a .png ending, which the saved file
    // must then carry.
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
    QTest::addColumn<QString>("text");  // the failure text, or its start
    QTest::newRow("server hangs up mid-body") << "/close/400000" << false << "网络请求错误:";
    QTest::newRow("404") << "/status/404" << false
                         << "网络请求错误:服务器返回错误码 404(文件不存在)";
    QTest::newRow("500") << "/status/500" << false
                         << "网络请求错误:服务器返回错误码 500(服务器内部错误)";
    // Qt follows no redirect with these statuses and reports no error for them.
    QTest::newRow("300") << "/status/300" << false
                         << "网络请求错误:服务器返回错误码 300(未完成的重定向)";
    QTest::newRow("304") << "/status/304" << false
                         << "网络请求错误:服务器返回错误码 304(服务器没有发送内容)";
    QTest::newRow("unwritable folder")
        << "/file/1000" << true << "无法写入文件:保存的文件夹不存在或无法创建";
}

void TestDownload::failuresLeaveNothing() {
    QFETCH(QString, path);
    QFETCH(bool, unwritable);
    QFETCH(QString, text);
    // A folder below a plain file cannot be made, whoever runs the test.
    QString target = folder;
    if (unwritable) {
        // The blocker is a plain file where the path needs a folder, so creating "file/sub" fails
        // even for root, whom permission bits would not stop.
        QFile blocker(folder + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        target = blocker.fileName() + "/sub";
    }
    // The second address is a good one. Had the batch gone on after the failure, its row would
    // have a path, which the checks below rule out.
    auto list = materials({server->url(path), server->url("/file/1000")});
    Outcome out;
    download::download_materialObjects_videos(list, target, record(out));
    waitFor(out);
    QVERIFY(out.failure.has_value());
    QVERIFY2(out.failure->startsWith(text), qPrintable(*out.failure));
    // Plain words for the user: no address, no English from Qt.
    QVERIFY2(!out.failure->contains("127.0.0.1") && !out.failure->contains("http"),
             qPrintable(*out.failure));
    QCOMPARE(storedPath(list->at(0).key), QString());
    QCOMPARE(storedPath(list->at(1).key), QString());  // the batch ended there
    // In the unwritable case the one file left is the blocker created above.
    QCOMPARE(filesIn(folder).size(), unwritable ? 1 : 0);
}

void TestDownload::unknownLength() {
    // The slow pace gives the sampler time to catch the unknown-length state before the file is
    // complete.
    server->setPieceDelayMs(40);
    auto list = materials({server->url("/nolength/600000")});
    ProgressSampler sampler;
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QVERIFY(FileServer::holdsPattern(list->first().path, 600000));
    // Without a length no fraction can be computed, so the dialog gets NaN and a text that speaks
    // of what has been received so far.
    QVERIFY(sampler.sawUnknownLength);
    QVERIFY(std::any_of(sampler.infos.cbegin(), sampler.infos.cend(),
                        [](const QString& i) { return i.contains("已接收"); }));
}

// A dialog's stop button belongs to the run that opened it: once that run is over,
// pressing it (a dialog that outlived its download) must not stop the next one.
void TestDownload::staleStopLeavesNextRunning() {
    // The first run is finished completely, so its stop handle is already stale when the second
    // run starts.
    auto first = materials({server->url("/file/1000")});
    Outcome a;
    download::download_materialObjects_videos(first, folder, record(a));
    waitFor(a);
    QCOMPARE(a.failure, std::nullopt);

    server->setPieceDelayMs(30);
    auto second = materials({server->url("/file/2000000")});
    Outcome b;
    download::download_materialObjects_videos(second, folder, record(b));
    QTRY_VERIFY_WITH_TIMEOUT(progress::listener_progress > 0, 20000);
    // Each run brought a handle of its own: the first entry belongs to the run that is over, the
    // last to the one now running.
    QCOMPARE(port->stops.size(), 2);
    port->stops.first()();  // the first dialog's stop
    // A stop that takes effect raises a toast at once, so an empty list shows that the stale
    // handle was ignored. The second file arriving whole confirms it.
    QVERIFY(port->toasts.isEmpty());
    waitFor(b);
    QCOMPARE(b.failure, std::nullopt);
    QVERIFY(FileServer::holdsPattern(second->first().path, 2000000));

    // A stop after its own run has ended changes nothing either.
    port->stops.last()();
    QVERIFY(port->toasts.isEmpty());
    QCOMPARE(b.calls, 1);
}

// The server announces 400 000 bytes, sends 200 000 and hangs up. Qt sometimes ends
// such a reply without an error (about 2 in 100 runs); 200 runs leave that no room.
void TestDownload::hangUpNeverAccepted() {
    const QString url = server->url("/close/400000");
    for (int run = 0; run < 200; ++run) {
        const QString path = folder + QStringLiteral("/run%1.mp4").arg(run);
        // Holds only the closing report of a run: either finished, or a fraction of -1 for a
        // failure. Progress in between is skipped, so the wait below cannot end early.
        std::optional<download::Progress> last;
        download::download(url, path, [&last](const download::Progress& p) {
            if (p.finished || p.fraction == -1.0) last = p;
        });
        QTRY_VERIFY_WITH_TIMEOUT(last.has_value(), 20000);
        QVERIFY2(!last->finished,
                 qPrintable(QStringLiteral("run %1 accepted a half file").arg(run)));
        QVERIFY2(last->failure.startsWith("网络请求错误:"), qPrintable(last->failure));
        // Looked at after each run, so the first partial file left behind is caught in the run
        // that left it.
        QCOMPARE(filesIn(folder), QStringList());
    }
}

void TestDownload::stalledDownloadFails() {
    // The setting: services.ini, then the environment, which wins.
    QTemporaryDir dir;
    const QString ini = dir.filePath("services.ini");
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[download]\nstall_timeout_ms = 1500\n");
    }
    // With neither a file nor a variable the built-in 30000 ms applies.
    QCOMPARE(ServiceSettings::load(dir.filePath("missing.ini"), {}).downloadStallTimeoutMs, 30000);
    QCOMPARE(ServiceSettings::load(ini, {}).downloadStallTimeoutMs, 1500);
    QProcessEnvironment env;
    env.insert("VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS", "700");
    QCOMPARE(ServiceSettings::load(ini, env).downloadStallTimeoutMs, 700);
    // A negative time is not accepted from the environment. The value falls back to the 1500 of
    // the file, not to the built-in 30000.
    env.insert("VIDRAKE_DOWNLOAD_STALL_TIMEOUT_MS", "-5");
    QCOMPARE(ServiceSettings::load(ini, env).downloadStallTimeoutMs, 1500);

    // A server that sends a quarter of the file and then nothing.
    ServiceSettings::current().downloadStallTimeoutMs = 300;
    auto list = materials({server->url("/stall/400000"), server->url("/file/1000")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>("网络请求错误:下载超时,服务器长时间没有发送数据"));
    // The stalled file counts as a failure and ends this kind of batch, so the second row, whose
    // address is good, stays without a path too.
    QCOMPARE(storedPath(list->at(0).key), QString());
    QCOMPARE(storedPath(list->at(1).key), QString());
    QCOMPARE(filesIn(folder), QStringList());
}

void TestDownload::leftoversOfACrash_data() {
    QTest::addColumn<bool>("windows");
    QTest::newRow("windows") << true;
    QTest::newRow("other platforms") << false;
}

// A partial file of ours that nothing writes any more is removed when the next
// download starts in its folder; everything else stays.
void TestDownload::leftoversOfACrash() {
    QFETCH(bool, windows);
    // The Windows layout is exercised on any system: the clock is the real one, and the last
    // function turns backslashes into slashes so that paths built for Windows can be opened here.
    if (windows)
        download::setPlatform(download::Platform{
            download::Layout::Windows, [] { return QDateTime::currentMSecsSinceEpoch(); },
            [](const QString& p) { return QString(p).replace('\\', '/'); }});
    // One day old is long enough to count as abandoned. The age matters, because a partial file
    // with a recent time may belong to a download still in progress.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
    const QString suffix = download::kPartialSuffix;
    // The first two folders are named like the time stamps the Windows layout uses for its
    // sub-folders; "mine" is not, so whatever is inside it must survive on both layouts.
    QVERIFY(QDir(folder).mkpath("1700000000000"));
    QVERIFY(QDir(folder).mkpath("1700000000001"));
    QVERIFY(QDir(folder).mkpath("mine"));
    QVERIFY(writeOld(folder + "/x.mp4" + suffix, longAgo));
    // An ending of .part alone is not the download's own suffix, so this file belongs to someone
    // else and must stay.
    QVERIFY(writeOld(folder + "/y.part", longAgo));
    QVERIFY(writeOld(folder + "/z.mp4", longAgo));
    // The first time-named folder holds nothing but a partial file, while the second also holds a
    // finished b.mp4. Cleaning up on the Windows layout therefore empties the first and leaves the
    // second in use.
    QVERIFY(writeOld(folder + "/1700000000000/a.mp4" + suffix, longAgo));
    QVERIFY(writeOld(folder + "/1700000000001/b.mp4" + suffix, longAgo));
    QVERIFY(writeOld(folder + "/1700000000001/b.mp4", longAgo));
    QVERIFY(writeOld(folder + "/mine/c.mp4" + suffix, longAgo));
    // Written just now: it may belong to a download that is still running.
    QVERIFY(writeOld(folder + "/w.mp4" + suffix, QDateTime::currentDateTime()));

    // Slow enough that the folder can be listed while the file is still arriving.
    server->setPieceDelayMs(20);
    auto list = materials({server->url("/file/600000")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    // While it arrives, the file carries our ending.
    QTRY_VERIFY_WITH_TIMEOUT(progress::listener_progress > 0, 20000);
    const QStringList during = filesIn(folder);
    QVERIFY(std::any_of(during.cbegin(), during.cend(), [&](const QString& f) {
        return f.endsWith(".mp4" + suffix) && !f.contains("/w.mp4") && !f.contains("/mine/");
    }));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);

    // These stay on either layout: other people's endings, finished files, the folder "mine", the
    // recent partial and the new download. The new path may contain backslashes, so it is brought
    // to the form that filesIn() returns.
    QStringList expected{folder + "/y.part", folder + "/z.mp4", folder + "/mine/c.mp4" + suffix,
                         folder + "/w.mp4" + suffix,
                         QString(list->first().path).replace('\\', '/')};
    if (windows) {
        // Emptied time-named sub-folders go; one with a file of its own stays.
        QVERIFY(!QFileInfo::exists(folder + "/1700000000000"));
        expected << folder + "/1700000000001/b.mp4";
    } else {
        // Sub-folders are not ours on this layout.
        expected << folder + "/1700000000000/a.mp4" + suffix
                 << folder + "/1700000000001/b.mp4" + suffix << folder + "/1700000000001/b.mp4";
    }
    expected.sort();
    QCOMPARE(filesIn(folder), expected);
}

// A full disk is named as such, through a real failing write and a real download.
void TestDownload::diskFull() {
    // On Linux each write to /dev/full fails with "no space left on device". The file is opened
    // unbuffered so that write() itself reports the error; with a buffer it would only show up at
    // a later flush.
    QFile full("/dev/full");
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(full.write(QByteArray(4096, 'x')), qint64(-1));
    QCOMPARE(download::describeFileError(full), QStringLiteral("磁盘空间不足"));

    // A 1 MiB file system, where mounting is allowed (as root).
    const QString small = home->filePath("small");
    QVERIFY(QDir().mkpath(small));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", small}) != 0)
        return;  // no small file system here (not root): the mapping was checked above
    // Unmounts on the way out however the test ends, including the early return of a failed check.
    // Otherwise the mount would still sit inside the temporary folder when cleanup() deletes it.
    struct Unmount {
        QString dir;
        ~Unmount() { QProcess::execute("umount", {dir}); }
    } unmount{small};
    // Without a length the disk fills while the file arrives; with one, the length is
    // refused before anything is written.
    const QList<std::pair<QString, QString>> cases{
        {"/nolength/3000000", "无法写入文件:磁盘空间不足"}, {"/file/3000000", "磁盘空间不足"}};
    for (const auto& [path, text] : cases) {
        auto list = materials({server->url(path)});
        Outcome out;
        download::download_materialObjects_videos(list, small, record(out));
        waitFor(out);
        QCOMPARE(out.failure, std::optional<QString>(text));
        QCOMPARE(filesIn(small), QStringList());
        QCOMPARE(storedPath(list->first().key), QString());
    }
    // A batch reads the free space once and counts what it wrote since: the second file,
    // which the first left no room for, is refused by its length before a byte of it is
    // written (not by a write that fills the disk).
    auto batch = materials({server->url("/file/600000"), server->url("/file/600000?n=2")});
    Outcome out;
    download::download_materialObjects_videos(batch, small, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>(QStringLiteral("磁盘空间不足")));
    // The first file stays whole although the batch failed after it, and the second has left no
    // partial file.
    QCOMPARE(filesIn(small), QStringList{batch->first().path});
    QVERIFY(FileServer::holdsPattern(batch->first().path, 600000));
    QCOMPARE(storedPath(batch->at(1).key), QString());
}

void TestDownload::unfollowedRedirectsFail_data() {
    QTest::addColumn<QString>("kind");  // video, cover or installer
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("location");  // whether the reply names a file elsewhere
    QTest::addColumn<QString>("text");
    QTest::newRow("300 with Location, video")
        << "video" << 300 << true << "网络请求错误:服务器返回错误码 300(未完成的重定向)";
    QTest::newRow("304 with Location, cover")
        << "cover" << 304 << true << "网络请求错误:服务器返回错误码 304(服务器没有发送内容)";
    QTest::newRow("399, installer")
        << "installer" << 399 << false << "网络请求错误:服务器返回错误码 399(未完成的重定向)";
}

// A 3xx reply that Qt does not follow comes back without an error: its body is no
// file, whatever kind of download asked for it.
void TestDownload::unfollowedRedirectsFail() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(bool, location);
    QFETCH(QString, text);
    ParseServiceDouble redirector;
    // Points at a file that really exists on the other server, so a followed redirect would
    // succeed and be seen in that server's request count.
    const std::string elsewhere = server->url("/file/1000").toStdString();
    // Answers each request with the chosen status and a small HTML body. If that body were taken
    // for the file, the run would report success and store a path.
    redirector.setHandler([=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (location) res.set_header("Location", elsewhere);
        res.set_content("<html>moved</html>", "text/html");
    });
    const QString url = redirector.baseUrl() + "/v.mp4";
    // Both a material row and an installer row are created for each case, so the checks at the end
    // can look at both, whichever kind was downloaded.
    auto material = std::make_shared<MaterialObject>(materials({url})->first());
    auto client = std::make_shared<ClientObject>();
    client->name = "Windows";
    client->endStr = "msi";
    client->url = url;
    insertClientObject(*global::db, *client);

    Outcome out;
    if (kind == "video") {
        auto list = std::make_shared<QList<MaterialObject>>(QList<MaterialObject>{*material});
        download::download_materialObjects_videos(list, folder, record(out));
        waitFor(out);
        QCOMPARE(list->first().path, QString());
    } else if (kind == "cover") {
        download::download_materialObject_image(material, folder, record(out));
        waitFor(out);
    } else {
        download::download_clientObject(client, folder, record(out));
        waitFor(out);
    }
    QCOMPARE(out.failure, std::optional<QString>(text));
    // Exactly one request: the failed reply is not tried again.
    QCOMPARE(redirector.received().size(), size_t(1));
    QCOMPARE(server->requests(), 0);  // the named file was not fetched either
    QCOMPARE(filesIn(folder), QStringList());
    QCOMPARE(material->imagePath, QString());
    QCOMPARE(client->path, QString());
    QCOMPARE(storedPath(material->key), QString());
    QCOMPARE(storedPath(material->key, "imagePath"), QString());
    QCOMPARE(queryClientObject(*global::db, "key == ?", {client->key})->first().path, QString());
}

void TestDownload::unusableRepliesStoreNothing_data() {
    QTest::addColumn<QString>("path");  // on the file server; FREE is the folder's free space
    QTest::addColumn<QString>("text");
    QTest::newRow("204") << "/status/204"
                         << "下载的文件为空";
    QTest::newRow("Content-Length 0") << "/file/0"
                                      << "下载的文件为空";
    QTest::newRow("chunked, no bytes") << "/nolength/0"
                                       << "下载的文件为空";
    // The server compresses although the download asked for plain data. Saving that body under a
    // video name would give a file no player can open, so it is refused.
    QTest::newRow("gzip despite identity") << "/gzip/70000"
                                           << "网络请求错误:服务器返回了压缩的数据";
    QTest::newRow("302 without Location") << "/status/302"
                                          << "网络请求错误:服务器重定向缺少目标地址";
    QTest::newRow("307 without Location") << "/status/307"
                                          << "网络请求错误:服务器重定向缺少目标地址";
    // Announced, never sent: refused on the headers, before the first byte is written
    // (the server holds the rest, so only the length can end the download).
    QTest::newRow("longer than the free space") << "/huge/FREE"
                                                << "磁盘空间不足";
    // 2 to the power of 60, which still fits a signed 64-bit length, so it is read as a real size
    // and refused for lack of space.
    QTest::newRow("far longer than any disk") << "/huge/1152921504606846976"
                                              << "磁盘空间不足";
}

// Replies that are no file end as failures with a clear text, and nothing of them is
// kept: no file, no partial, no path in the record.
void TestDownload::unusableRepliesStoreNothing() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    const QStorageInfo storage(folder);
    QVERIFY(storage.isValid());
    // Adds 1 GiB to the free space read a moment ago, so space that is freed by other programs in
    // the meantime does not make the announced length fit.
    path.replace("FREE", QString::number(storage.bytesAvailable() + (qint64(1) << 30)));
    auto list = materials({server->url(path)});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>(text));
    QCOMPARE(list->first().path, QString());
    QCOMPARE(storedPath(list->first().key), QString());
    QCOMPARE(filesIn(folder), QStringList());

    // The gzip body is a real one: what a client that asked for it would unpack.
    if (path.startsWith("/gzip/")) {
        QByteArray plain(70000, Qt::Uninitialized);
        for (int i = 0; i < plain.size(); ++i) plain[i] = FileServer::byteAt(i);
        QProcess gunzip;
        gunzip.start("gzip", {"-dc"});
        if (gunzip.waitForStarted()) {
            gunzip.write(FileServer::gzip(plain));
            // Closing the input tells gzip that no more data follows; without it the program would
            // go on waiting and the test would time out.
            gunzip.closeWriteChannel();
            QVERIFY(gunzip.waitForFinished(20000));
            QCOMPARE(gunzip.readAllStandardOutput(), plain);
        }
    }
}

// The task-groups page's batch: the save folder the user chose (asked for when none
// is), a failed file does not end the batch, and it ends with the tally.
void TestDownload::selectedBatchIntoTheChosenFolder() {
    global::defaultDocumentDir = home->path();
    global::defaultDir = folder;
    // Outlives all the downloads of this test, because the callback below refers to it. Its size
    // shows how many batches have ended.
    QList<download::BatchResult> results;
    auto keep = [&results](const download::BatchResult& r) { results << r; };
    auto list = materials(
        {server->url("/file/3000"), server->url("/status/404"), server->url("/file/5000")});
    download::download_selected(list, keep);
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    QCOMPARE(port->asked, QStringList());  // the chosen folder, not the documents folder
    QCOMPARE(port->toasts, QStringList{"已下载 2 个,失败 1 个"});
    QCOMPARE(results.first().downloaded, 2);
    QCOMPARE(results.first().failed, 1);
    QVERIFY(!results.first().stopped);
    // All three were requested: the 404 in the middle did not keep the third file from being
    // fetched.
    QCOMPARE(server->requests(), 3);
    QVERIFY(FileServer::holdsPattern(storedPath(list->at(0).key), 3000));
    QCOMPARE(storedPath(list->at(1).key), QString());
    QVERIFY(FileServer::holdsPattern(storedPath(list->at(2).key), 5000));
    QCOMPARE(filesIn(folder).size(), 2);
    QCOMPARE(port->dismissals, port->titles.size());

    // No folder chosen yet: the folder dialog asks, and its answer becomes the default.
    const QString other = home->filePath("另一个");
    QVERIFY(QDir().mkpath(other));
    // Both the remembered value and the stored preference have to go, or the folder from above
    // would still be used without a question.
    global::defaultDir.reset();
    testenv::storedPreferences().remove(QString::fromUtf8(prefs::kDefaultDir));
    port->answer = other;
    download::download_selected(materials({server->url("/file/100")}), keep);
    QTRY_VERIFY_WITH_TIMEOUT(results.size() == 2, 20000);
    QCOMPARE(port->asked, QStringList{home->path()});
    QCOMPARE(port->toasts.last(), QStringLiteral("已下载 1 个,失败 0 个"));
    QCOMPARE(filesIn(other).size(), 1);
    QCOMPARE(global::defaultDir, std::optional<QString>(other));

    // A stop ends the batch with "已终止!" alone; the dialog cancelled starts nothing.
    server->setPieceDelayMs(30);
    // No folder is asked for here, since the answer given before has become the default.
    download::download_selected(materials({server->url("/file/4000000"), server->url("/file/10")}),
                                keep);
    QTRY_VERIFY_WITH_TIMEOUT(progress::listener_progress > 0, 20000);
    port->stop();
    QTRY_VERIFY_WITH_TIMEOUT(results.size() == 3, 20000);
    // Nothing of the two is downloaded, and the batch is marked as stopped. The folder still holds
    // just the one file from the batch before.
    QVERIFY(results.last().stopped);
    QCOMPARE(results.last().downloaded, 0);
    QCOMPARE(port->toasts.last(), QStringLiteral("已终止!"));
    QCOMPARE(filesIn(other).size(), 1);
    global::defaultDir.reset();
    port->answer.reset();
    // With the default gone and no answer set, the dialog is asked once more and counts as
    // cancelled. The result list has to stay at 3 even after a further 100 ms.
    const int asked = int(port->asked.size());
    download::download_selected(materials({server->url("/file/10")}), keep);
    QTRY_COMPARE(int(port->asked.size()), asked + 1);
    QTest::qWait(100);
    QCOMPARE(results.size(), 3);
}

// Quitting while a file arrives: the run stops and its partial file is gone before
// the call returns, as the process may end right after.
void TestDownload::stopForExitRemovesThePartial() {
    QVERIFY(!download::running());
    download::stopRunning();  // nothing runs: nothing happens
    server->setPieceDelayMs(30);
    auto list = materials({server->url("/file/4000000"), server->url("/file/10")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    QTRY_VERIFY_WITH_TIMEOUT(progress::listener_progress > 0, 20000);
    QVERIFY(download::running());
    QCOMPARE(filesIn(folder).size(), 1);  // the partial
    download::stopRunning();
    // Compared straight after the call with no event loop turn in between, so the file must have
    // been deleted inside stopRunning(), not by some later event.
    QCOMPARE(filesIn(folder), QStringList());
    // The completion, unlike the removal, may arrive through the event loop, hence a wait instead
    // of a plain comparison.
    QTRY_COMPARE(out.calls, 1);
    QVERIFY(!download::running());
    QCOMPARE(out.failure, std::optional<QString>("已终止!"));
    QTest::qWait(100);
    QCOMPARE(out.calls, 1);
    // Only the first file was ever asked for: the stop also ends the rest of the batch.
    QCOMPARE(server->requests(), 1);
    QCOMPARE(storedPath(list->first().key), QString());
}

// Addresses with spaces, Chinese and marks that must be percent-encoded on the wire
// are fetched, not refused.
void TestDownload::unsafeCharactersDownload() {
    // Seventeen bytes: the sixteen in the text and the literal's closing zero. The first byte is
    // not valid text, so the cover has to be handled as raw data all the way.
    const QByteArray cover("\x89PNG cover bytes", 17);
    // The blob is registered under its plain name, so it is found only if the encoded request
    // decodes to exactly these characters.
    server->setBlob("封面 a|b\"c.png", cover);
    auto list = materials({server->url("/file/100?name=a b&x=中文")});
    Outcome out;
    download::download_materialObjects_videos(list, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    QCOMPARE(server->requests(), 1);
    QVERIFY(FileServer::holdsPattern(list->first().path, 100));
    QCOMPARE(storedPath(list->first().key), list->first().path);

    auto material = std::make_shared<MaterialObject>(list->first());
    material->imageUrl = server->url("/blob/封面 a|b\"c.png");
    Outcome image;
    download::download_materialObject_image(material, folder, record(image));
    waitFor(image);
    QCOMPARE(image.failure, std::nullopt);
    QCOMPARE(server->requests(), 2);
    QVERIFY(material->imagePath.endsWith(".png"));
    QFile file(material->imagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the whole content, the closing zero included, so an error page or a cut file would
    // not pass.
    QCOMPARE(file.readAll(), cover);
}

void TestDownload::unsafeCharactersSentEncoded_data() {
    QTest::addColumn<QString>("tail");          // after the server's address
    QTest::addColumn<QByteArray>("requested");  // the request target the server read
    QTest::newRow("space and Chinese in the query")
        << "/file/100?name=a b&x=中文" << QByteArray("/file/100?name=a%20b&x=%E4%B8%AD%E6%96%87");
    QTest::newRow("bar, quote and space in the path")
        << "/v/a|b\"c d.mp4" << QByteArray("/v/a%7Cb%22c%20d.mp4");
    QTest::newRow("brackets, braces, caret, backtick")
        << "/v/<x>{y}^`.mp4" << QByteArray("/v/%3Cx%3E%7By%7D%5E%60.mp4");
    // A percent sign that is not followed by two hex digits is ordinary data and becomes %25. In
    // the next row the signs begin valid escapes and stay as they are; encoding them again would
    // turn %20 into %2520 and ask for another file.
    QTest::newRow("stray percent sign") << "/v/50%.mp4" << QByteArray("/v/50%25.mp4");
    QTest::newRow("encoded stays encoded") << "/v/a%20b%2Fc.mp4" << QByteArray("/v/a%20b%2Fc.mp4");
    QTest::newRow("surrounding blanks") << " /v/x.mp4\n" << QByteArray("/v/x.mp4");
}

// What reaches the server for such an address, byte for byte.
void TestDownload::unsafeCharactersSentEncoded() {
    QFETCH(QString, tail);
    QFETCH(QByteArray, requested);
    // Keeps each request target as the server read it, which allows a comparison before anything
    // is decoded.
    ParseServiceDouble recorder;
    recorder.reply(200, "0123456789", "video/mp4");
    const QString base = recorder.baseUrl();
    // A leading blank has to stand before the whole address, not between host and path. For "
    // /v/x.mp4\n" the blank is put in front of the base and mid(1) drops it from the tail; the
    // line break stays at the end.
    const QString url = tail.startsWith(' ') ? " " + base + tail.mid(1) : base + tail;
    const QString path = folder + "/x.mp4";
    std::optional<download::Progress> last;
    // Calls the single download directly with a path chosen here, with no batch, database row or
    // dialog involved. Only the closing report is kept.
    download::download(url, path, [&last](const download::Progress& p) {
        if (p.finished || p.fraction == -1.0) last = p;
    });
    QTRY_VERIFY_WITH_TIMEOUT(last.has_value(), 20000);
    QVERIFY2(last->finished, qPrintable(last->failure));
    QCOMPARE(recorder.received().size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(recorder.received().front().target), requested);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("0123456789"));
}

void TestDownload::unusableAddressesRefused_data() {
    QTest::addColumn<QString>("url");  // PORT is the file server's port
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("no scheme") << "127.0.0.1:PORT/file/10";
    QTest::newRow("no scheme, host first") << "www.example.com/file/10";
    QTest::newRow("scheme-relative") << "//127.0.0.1:PORT/file/10";
    QTest::newRow("no host") << "http:///file/10";
    QTest::newRow("ftp") << "ftp://127.0.0.1:PORT/file/10";
    // LOCAL is replaced by the path of a file that exists, so a refusal cannot be mistaken for a
    // missing file.
    QTest::newRow("local file") << "file://LOCAL";
    QTest::newRow("data") << "data:text/plain,hello";
    QTest::newRow("broken scheme, space in host") << "ht!tp://坏 地址/安装包.msi";
    QTest::newRow("space in host") << "http://坏 地址/安装包.msi";
}

// What cannot be fetched over the web is refused before any request, and a local
// file is never copied as if it were downloaded.
void TestDownload::unusableAddressesRefused() {
    QFETCH(QString, url);
    const QString local = home->filePath("private.txt");
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not for download");
    }
    // The port of the running server is filled in, so if one of these addresses were fetched after
    // all, the request would reach it and be counted.
    url.replace("PORT", QString::number(QUrl(server->url("/")).port()));
    url.replace("LOCAL", local);
    auto client = std::make_shared<ClientObject>();
    client->name = "macOS";
    client->endStr = "dmg";
    client->url = url;
    insertClientObject(*global::db, *client);
    LogCapture log;
    Outcome out;
    download::download_clientObject(client, folder, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::optional<QString>("请求错误:无效的下载地址"));
    // The user sees a general text, while the log keeps the exact address, which is what is needed
    // to find the bad entry.
    QVERIFY(log.contains("无效的下载地址:" + url));
    QCOMPARE(server->requests(), 0);
    QCOMPARE(filesIn(folder), QStringList());
    QCOMPARE(client->path, QString());
    QCOMPARE(queryClientObject(*global::db, "key == ?", {client->key})->first().path, QString());
}

void TestDownload::firstFolderBecomesDefault() {
    // The starting point the whole test rests on: with a default already set, no dialog would
    // open.
    QVERIFY(!global::defaultDir);
    global::defaultDocumentDir = home->path();
    port->answer = folder;
    auto list = materials({server->url("/file/1000")});
    Outcome out;
    download::download_materialObjects_videos(list, global::defaultDir, record(out));
    waitFor(out);
    QCOMPARE(port->asked, QStringList{home->path()});  // pre-filled with the documents folder
    // The chosen folder must reach both places, the value in memory for this run of the program
    // and the stored preference for the next one.
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));
    QCOMPARE(testenv::storedPreferences().value(QString::fromUtf8(prefs::kDefaultDir)).toString(),
             folder);

    // The same call now passes a folder, as global::defaultDir has been filled in by the first
    // download.
    Outcome again;
    download::download_materialObjects_videos(materials({server->url("/file/1000")}),
                                              global::defaultDir, record(again));
    waitFor(again);
    QCOMPARE(port->asked.size(), 1);  // not asked a second time

    // Cancelling the folder dialog starts nothing.
    port->answer.reset();
    // Passing nullopt asks for a folder again although a default exists; the missing answer then
    // acts as a cancel.
    Outcome none;
    download::download_materialObjects_videos(materials({server->url("/file/1000")}), std::nullopt,
                                              record(none));
    QTest::qWait(200);
    QCOMPARE(none.calls, 0);
    // Two downloads, two progress dialogs: the cancelled one did not open any, and its completion
    // was never called.
    QCOMPARE(port->titles.size(), 2);
}

void TestDownload::coverAndInstaller() {
    LogCapture log;
    // Two rows are stored but only the first gets a cover, so the second can show that the update
    // touches a single row.
    const auto stored = materials({server->url("/file/1"), server->url("/file/2")});
    auto material = std::make_shared<MaterialObject>(stored->first());
    material->imageUrl = server->url("/file/7000");
    Outcome cover;
    download::download_materialObject_image(material, folder, record(cover));
    waitFor(cover);
    QCOMPARE(cover.failure, std::nullopt);
    QVERIFY(FileServer::holdsPattern(material->imagePath, 7000));
    QCOMPARE(storedPath(material->key, "imagePath"), material->imagePath);
    QCOMPARE(storedPath(material->key), QString());  // no other field changes
    QCOMPARE(material->path, QString());
    QCOMPARE(storedPath(stored->at(1).key, "imagePath"), QString());  // nor another row
    QVERIFY(log.contains("下载封面的地址:" + material->imageUrl));
    // Counts the success line exactly, once per finished download: 1 after the cover and 2 after
    // the installer below.
    QCOMPARE(log.count("下载请求成功..."), 1);

    const auto makeClient = [](const QString& name, const QString& url) {
        auto client = std::make_shared<ClientObject>();
        client->name = name;
        client->endStr = "apk";
        client->url = url;
        insertClientObject(*global::db, *client);
        return client;
    };
    // A second installer row that is not downloaded; its path must stay empty, which shows that
    // the update is bound to the key.
    const auto otherClient = makeClient("Windows", server->url("/file/10"));
    auto client = makeClient("Android", server->url("/file/9000"));
    Outcome installer;
    download::download_clientObject(client, folder, record(installer));
    waitFor(installer);
    QCOMPARE(installer.failure, std::nullopt);
    // The cover download uses the same title as a video, "下载视频"; only the installer has one of its
    // own.
    QCOMPARE(port->titles, (QStringList{"下载视频", "下载应用"}));
    QVERIFY(client->path.endsWith(".apk"));
    QCOMPARE(queryClientObject(*global::db, "key == ?", {client->key})->first().path, client->path);
    QCOMPARE(queryClientObject(*global::db, "key == ?", {otherClient->key})->first().path,
             QString());
    QVERIFY(log.contains("下载的地址:" + client->url));
    // The cover and the material rows are left as they were.
    QCOMPARE(storedPath(material->key, "imagePath"), material->imagePath);
    QCOMPARE(storedPath(material->key), QString());
    QVERIFY(FileServer::holdsPattern(client->path, 9000));
    QCOMPARE(log.count("下载请求成功..."), 2);
    for (const char* line : {"下载路径:", "下载进度:", "下载完成回应..."})
        QVERIFY(log.contains(line));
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
    // The slash, the colon and the space each become one underscore, so "a/b: c" turns into
    // "a_b__c". None is dropped or merged with its neighbour.
    m.name = "a/b: c";
    m.imageUrl = "https://x/y.PNG";
    ClientObject c;
    c.endStr = "msi";
    const QString sep = windows ? "\\" : "/";
    // The Windows layout reads the clock twice per path, first for the sub-folder and then for the
    // file, so three paths use up the readings ending in 0 to 5. The other layout has no
    // sub-folder and reads it once per path, ending in 0 to 2.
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
    // On Windows the path gains two separators, one before the sub-folder and one before the file;
    // elsewhere it gains only the one before the file.
    QCOMPARE(path.count(sep), folder.count(sep) + (windows ? 2 : 1));
    QVERIFY(FileServer::holdsPattern(QString(path).replace('\\', '/'), 3000));
}

void TestDownload::windowsMissingFolderFallsBack() {
    // The clock stands still at 42, so the file name is known in advance.
    download::setPlatform(
        download::Platform{download::Layout::Windows, [] { return qint64(42); },
                           [](const QString& p) { return QString(p).replace('\\', '/'); }});
    const QString missing = folder + "/不存在";
    LogCapture log;
    // The parent does not exist, so no time-named sub-folder can be made in it. The given folder
    // comes back unchanged and the error goes to the log only, which lets the download carry on.
    QCOMPARE(download::createfolder_windows(missing), missing);
    QVERIFY(log.contains("错误:"));
    // The file then goes straight into the save folder, which the download makes.
    auto list = materials({server->url("/file/2000")});
    Outcome out;
    download::download_materialObjects_videos(list, missing, record(out));
    waitFor(out);
    QCOMPARE(out.failure, std::nullopt);
    // Only one backslash follows the save folder: the sub-folder level is missing, as it could not
    // be created.
    QCOMPARE(list->first().path, missing + "\\视频_1_测试_42.mp4");
    QVERIFY(FileServer::holdsPattern(missing + "/视频_1_测试_42.mp4", 2000));
}

void TestDownload::coverEndings_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ending");
    QTest::newRow("jpg") << "https://p.cn/a.jpg"
                         << "jpg";
    QTest::newRow("upper-case PNG") << "https://p.cn/a.PNG"
                                    << "png";
    QTest::newRow("jpeg") << "https://p.cn/a.jpeg"
                          << "jpg";
    QTest::newRow("jepg") << "https://p.cn/a.jepg"
                          << "jpeg";
    // The ending is searched for in the whole address, query included, and here .jpg in the query
    // wins over .png in the path.
    QTest::newRow("jpg in the query") << "https://p.cn/a.png?f=.jpg"
                                      << "jpg";
    // With no known ending in the address, jpg is assumed. The same holds for webp in the next
    // row, which is not among the recognised ones.
    QTest::newRow("no ending") << "https://p.cn/image/123"
                               << "jpg";
    QTest::newRow("webp") << "https://p.cn/a.webp"
                          << "jpg";
}

void TestDownload::coverEndings() {
    QFETCH(QString, url);
    QFETCH(QString, ending);
    QCOMPARE(download::coverEnding(url), ending);
}

void TestDownload::folderToOpen_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedFolder");
    QTest::newRow("windows file in its own folder")
        << true << "C:\\视频\\1700000000000\\a_b_1700000000001.mp4"
        << "C:\\视频\\1700000000000\\";
    QTest::newRow("windows trailing backslash") << true << "C:\\视频\\"
                                                << "C:\\视频\\";
    // The Windows layout cuts at backslashes only. A path with forward slashes has none, so no
    // folder is found and the result is empty.
    QTest::newRow("windows without backslash") << true << "C:/x/y.mp4"
                                               << "";
    QTest::newRow("posix file") << false << "/home/u/视频 目录/a.mp4"
                                << "/home/u/视频 目录/";
    // Outside Windows a backslash is an ordinary character of a file name, so the cut must be made
    // at the last slash and not inside "a\b.mp4".
    QTest::newRow("posix backslash in a name") << false << "/home/u/a\\b.mp4"
                                               << "/home/u/";
    QTest::newRow("posix without slash") << false << "a.mp4"
                                         << "";
}

void TestDownload::folderToOpen() {
    QFETCH(bool, windows);
    QFETCH(QString, path);
    QFETCH(QString, expectedFolder);
    // Takes the native platform and changes only the layout, so both ways of splitting a path are
    // checked on whichever system runs the test.
    auto p = download::Platform::native();
    p.layout = windows ? download::Layout::Windows : download::Layout::Posix;
    download::setPlatform(p);
    QCOMPARE(browseFile::folderOf(path), expectedFolder);
    // Capturing starts before the call, as the two log lines are how the test sees which file and
    // which folder were used.
    LogCapture log;
    browseFile::browseFile(path);
    QVERIFY(log.contains("打开文件:" + path));
    QVERIFY(log.contains("打开目录:" + expectedFolder));
}

// A batch takes one connection to a server and keeps it from file to file (one lane),
// or one per file in flight at once: never one per file.
void TestDownload::batchReusesConnections_data() {
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("files");
    QTest::newRow("one after another") << 1 << 5;
    QTest::newRow("two at once") << 2 << 7;
    QTest::newRow("four at once") << 4 << 9;
}

void TestDownload::batchReusesConnections() {
    QFETCH(int, parallel);
    QFETCH(int, files);
    ServiceSettings::current().downloadParallel = parallel;
    global::defaultDir = folder;
    QStringList urls;
    // Each file is one byte longer than the one before, so two files swapped between lanes would
    // fail the size check of their rows.
    for (int i = 0; i < files; ++i) urls << server->url(QStringLiteral("/file/%1").arg(200000 + i));
    auto list = materials(urls);
    QList<download::BatchResult> results;
    download::download_selected(list, [&results](const download::BatchResult& r) { results << r; });
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    QCOMPARE(results.first().downloaded, files);
    QCOMPARE(results.first().failed, 0);
    QCOMPARE(port->toasts, QStringList{QStringLiteral("已下载 %1 个,失败 0 个").arg(files)});
    QCOMPARE(server->requests(), files);
    // Each row has more files than lanes (5 over 1, 7 over 2, 9 over 4), so a connection per file
    // would exceed the bound.
    QVERIFY2(server->connections() >= 1 && server->connections() <= parallel,
             qPrintable(QStringLiteral("%1 connections").arg(server->connections())));
    for (int i = 0; i < files; ++i)
        QVERIFY(FileServer::holdsPattern(storedPath(list->at(i).key), 200000 + i));
    QCOMPARE(filesIn(folder).size(), files);
    QCOMPARE(port->dismissals, 1);
}

// Three at once: a file that stalls halfway keeps its lane, the other two lanes fetch
// every other file meanwhile, and the dialog counts them.
void TestDownload::slowFileDoesNotHoldBackTheOthers() {
    ServiceSettings::current().downloadParallel = 3;
    global::defaultDir = folder;
    // The blob carries the same byte pattern as the generated files, so holdsPattern() can check
    // it at the end as well.
    QByteArray big(2000000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = FileServer::byteAt(i);
    server->setBlob("big", big);
    // The held file is second in the list, so it takes a lane at the start and six further files
    // have to get past it.
    QStringList urls{server->url("/file/3000"), server->url("/held/big")};
    for (int i = 0; i < 6; ++i) urls << server->url(QStringLiteral("/file/%1").arg(5000 + i));
    auto list = materials(urls);
    QList<download::BatchResult> results;
    download::download_selected(list, [&results](const download::BatchResult& r) { results << r; });

    // Every file but the held one arrives while it waits.
    const auto othersStored = [&] {
        // Index 1 is the held file and is left out. The paths are read from the database, so a
        // file counts only once its row has been updated.
        for (int i = 0; i < list->size(); ++i)
            if (i != 1 && storedPath(list->at(i).key).isEmpty()) return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(othersStored(), 20000);
    QVERIFY(results.isEmpty());
    QCOMPARE(storedPath(list->at(1).key), QString());
    // Seven of eight are done and one is under way; with several lanes the text gives these counts
    // instead of a file name and position.
    QTRY_COMPARE_WITH_TIMEOUT(progress::listener_progressInfos,
                              QStringLiteral("下载视频:已完成 7/8,1 个下载中"), 20000);
    // Seven of eight ended, and about half of the held one arrived.
    QTRY_VERIFY2_WITH_TIMEOUT(progress::listener_progress > 7.4 / 8,
                              qPrintable(QString::number(progress::listener_progress)), 20000);
    // The bar must stay short of full while a file is missing. With half of it there, the fraction
    // is about 7.5 / 8 = 0.9375, just above the 0.925 waited for.
    QVERIFY(progress::listener_progress < 1);
    QCOMPARE(filesIn(folder).filter(QString::fromLatin1(download::kPartialSuffix)).size(), 1);

    // Lets the server send the second half, after which the batch can end.
    server->release();
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    QCOMPARE(results.first().downloaded, 8);
    QCOMPARE(results.first().failed, 0);
    QVERIFY(FileServer::holdsPattern(storedPath(list->at(1).key), big.size()));
    QCOMPARE(filesIn(folder).size(), 8);
}

// A stop while three files arrive ends all three, removes their partial files, keeps
// the file fetched before and asks for no further one.
void TestDownload::stopInParallelBatch() {
    ServiceSettings::current().downloadParallel = 3;
    global::defaultDir = folder;
    server->setPieceDelayMs(30);
    auto list = materials({server->url("/file/100"), server->url("/file/4000000"),
                           server->url("/file/4000001"), server->url("/file/4000002"),
                           server->url("/file/10"), server->url("/file/20")});
    QList<download::BatchResult> results;
    download::download_selected(list, [&results](const download::BatchResult& r) { results << r; });
    // Waits for the text and for four files on disk, one finished and three partial. With the text
    // alone, the stop might come before all three partial files exist, and their removal would not
    // be tested.
    QTRY_VERIFY_WITH_TIMEOUT(
        progress::listener_progressInfos == QStringLiteral("下载视频:已完成 1/6,3 个下载中") &&
            filesIn(folder).size() == 4,
        20000);
    QCOMPARE(filesIn(folder).filter(QString::fromLatin1(download::kPartialSuffix)).size(), 3);
    port->stop();
    QCOMPARE(port->toasts, QStringList{"已终止!"});
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    // Gives a second result, or a late toast, time to appear before both are counted.
    QTest::qWait(50);
    QCOMPARE(results.size(), 1);
    QVERIFY(results.first().stopped);
    QCOMPARE(results.first().downloaded, 1);
    QCOMPARE(results.first().failed, 0);
    QCOMPARE(port->toasts, QStringList{"已终止!"});  // no tally after a stop
    QCOMPARE(filesIn(folder), QStringList{storedPath(list->at(0).key)});
    for (int i = 1; i < list->size(); ++i) QCOMPARE(storedPath(list->at(i).key), QString());
    // The small first file and the three large ones. The last two were still waiting for a lane
    // and were never requested.
    QCOMPARE(server->requests(), 4);
    QCOMPARE(port->dismissals, 1);
    QVERIFY(!download::running());
}

// Files that fail among others in flight are counted and leave nothing; the others
// arrive whole.
void TestDownload::failuresAmongParallelFiles() {
    ServiceSettings::current().downloadParallel = 3;
    global::defaultDir = folder;
    // Three good files mixed with three kinds of failure: an error status, a connection cut midway
    // and a compressed body. With three lanes, failures and good files overlap in time.
    auto list = materials({server->url("/file/70000"), server->url("/status/404"),
                           server->url("/close/300000"), server->url("/file/80000"),
                           server->url("/gzip/5000"), server->url("/file/90000")});
    QList<download::BatchResult> results;
    download::download_selected(list, [&results](const download::BatchResult& r) { results << r; });
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    QCOMPARE(results.first().downloaded, 3);
    QCOMPARE(results.first().failed, 3);
    QVERIFY(!results.first().stopped);
    QCOMPARE(port->toasts, QStringList{"已下载 3 个,失败 3 个"});
    // One entry per address above, in the same order; -1 marks a file that must fail and leave its
    // row without a path.
    const QList<qint64> sizes{70000, -1, -1, 80000, -1, 90000};
    QStringList kept;
    for (int i = 0; i < list->size(); ++i) {
        const QString path = storedPath(list->at(i).key);
        if (sizes[i] < 0) {
            QCOMPARE(path, QString());
            continue;
        }
        QVERIFY(FileServer::holdsPattern(path, sizes[i]));
        kept << path;
    }
    kept.sort();
    // The folder must hold exactly the paths stored in the database, so neither a partial file nor
    // an unrecorded one can remain.
    QCOMPARE(filesIn(folder), kept);
    QCOMPARE(port->dismissals, 1);
}

void TestDownload::batchFractions_data() {
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<qint64>>("received");  // of each file in flight
    QTest::addColumn<QList<qint64>>("total");     // -1: unknown
    QTest::addColumn<double>("fraction");
    using L = QList<qint64>;
    QTest::newRow("nothing yet") << 0 << 4 << L{} << L{} << 0.0;
    QTest::newRow("ended only") << 3 << 4 << L{} << L{} << 0.75;
    // One ended file and two halves make (1 + 50/100 + 10/20) / 4 = 0.5. Each file weighs the
    // same, whatever its size in bytes.
    QTest::newRow("halves in flight") << 1 << 4 << L{50, 10} << L{100, 20} << 0.5;
    // The file of unknown length counts as 0 however much of it has arrived: (2 + 0 + 30/60) / 4 =
    // 0.625.
    QTest::newRow("unknown length adds nothing") << 2 << 4 << L{500, 30} << L{-1, 60} << 0.625;
    // 300 of 100 bytes would be three files' worth; the share is capped at 1, which gives 1 / 2.
    // Without the cap the bar could run past its end.
    QTest::newRow("more than announced counts whole") << 0 << 2 << L{300} << L{100} << 0.5;
    QTest::newRow("all ended") << 5 << 5 << L{} << L{} << 1.0;
    // A batch of size 0 must yield 0 and not the NaN of 0 / 0, which would be read as an unknown
    // length.
    QTest::newRow("empty batch") << 0 << 0 << L{} << L{} << 0.0;
}

void TestDownload::batchFractions() {
    QFETCH(int, ended);
    QFETCH(int, size);
    QFETCH(QList<qint64>, received);
    QFETCH(QList<qint64>, total);
    QFETCH(double, fraction);
    QList<download::Progress> inFlight;
    // Takes received and total in pairs, so both lists of a row must have the same length.
    for (int i = 0; i < received.size(); ++i)
        inFlight << download::Progress{false, 0, {}, received[i], total[i]};
    QCOMPARE(download::batchFraction(ended, size, inFlight), fraction);
}

// [download] parallel and VIDRAKE_DOWNLOAD_PARALLEL (which wins): 1 by default, a number
// outside 1..8 brought to the nearer bound and anything else ignored, with a log line.
void TestDownload::parallelSetting_data() {
    QTest::addColumn<QString>("ini");  // empty: not in the file
    QTest::addColumn<QString>("env");  // empty: not set
    QTest::addColumn<int>("parallel");
    QTest::addColumn<QString>("logged");
    QTest::newRow("default") << ""
                             << "" << 1 << "";
    QTest::newRow("file") << "4"
                          << "" << 4 << "";
    QTest::newRow("environment wins") << "4"
                                      << "6" << 6 << "";
    QTest::newRow("upper bound") << "8"
                                 << "" << 8 << "";
    // Out of range is not the same as unreadable: 12 is brought to 8 and the log names both
    // numbers and where the value came from.
    QTest::newRow("above") << "12"
                           << "" << 8 << "12 改为 8([download] parallel)";
    QTest::newRow("zero") << ""
                          << "0" << 1 << "0 改为 1(VIDRAKE_DOWNLOAD_PARALLEL)";
    QTest::newRow("negative") << "3"
                              << "-2" << 1 << "-2 改为 1(VIDRAKE_DOWNLOAD_PARALLEL)";
    QTest::newRow("not a number") << "many"
                                  << "" << 1 << "已忽略([download] parallel):many";
    // An unreadable variable is treated as if it were not set, so the 5 of the file stands and the
    // built-in 1 is not used.
    QTest::newRow("bad environment keeps the file") << "5"
                                                    << "x" << 5 << "已忽略";
}

void TestDownload::parallelSetting() {
    QFETCH(QString, ini);
    QFETCH(QString, env);
    QFETCH(int, parallel);
    QFETCH(QString, logged);
    const QString file = home->filePath("services.ini");
    {
        // The block matters: QSettings writes its changes out at the latest when it is destroyed,
        // so the file is complete before load() reads it.
        QSettings settings(file, QSettings::IniFormat);
        // A second setting in the same section, checked at the end: a bad value for one must not
        // disturb the other.
        settings.setValue("download/stall_timeout_ms", 1234);
        if (!ini.isEmpty()) settings.setValue("download/parallel", ini);
    }
    QProcessEnvironment environment;
    if (!env.isEmpty()) environment.insert("VIDRAKE_DOWNLOAD_PARALLEL", env);
    LogCapture log;
    const ServiceSettings s = ServiceSettings::load(file, environment);
    QCOMPARE(s.downloadParallel, parallel);
    QCOMPARE(s.downloadStallTimeoutMs, 1234);
    // An accepted value must leave no log line about this setting at all, while a changed or
    // ignored one must be named in it.
    if (logged.isEmpty())
        QVERIFY2(!log.contains("同时下载的文件数"), qPrintable(log.text()));
    else
        QVERIFY2(log.contains(logged), qPrintable(log.text()));
}

// The test class is defined in this source file and not in a header, so the code moc generates for
// its slots has to be included after it, at the very end.
VIDRAKE_TEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
