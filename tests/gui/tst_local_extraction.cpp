// The extraction page on a fresh profile (no services.ini): the share text's link
// leads to a page on 127.0.0.1, the real yt-dlp resolves it, and "下载" fetches the
// video.
#include <QtTest>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/parse/localResolver.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/TestEnv.h"
#include "support/VideoPageServer.h"

// One application and one page server serve all tests. The first test expects an empty database,
// so it has to stay first; the other two compare with the count they find at their start.
class TestLocalExtraction : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    // Made before the application starts and deleted after it has stopped, so the application
    // never runs without its server.
    VideoPageServer* pages = nullptr;

    GetVideoActivity* page() const { return qobject_cast<GetVideoActivity*>(app->home()->page(0)); }
    QString status() const { return app->home()->statusText(); }

    void paste(const QString& text) {
        page()->input()->clear();
        page()->input()->setFocus();
        // A commit event inserts the whole text in one piece, as an input method does, and the
        // page reacts to it as to real input. sendEvent() returns when the text is in the field.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(page()->input(), &commit);
    }
    static QList<MaterialObject> materials() {
        // Sorted by creation date, newest first, so first() is the material added last.
        return *queryMaterialObject(*global::db, {}, {}, "createDate DESC");
    }

private slots:
    void initTestCase() {
        QVERIFY2(!VideoPageServer::smallMp4().isEmpty(), "ffmpeg (scripts/install-deps.sh)");
        // What the application reads on a machine without services.ini.
        QVERIFY(!QFile::exists(ServiceSettings::defaultFile()));
        // Replaces the process-wide settings before the fixture starts, so that the application
        // finds them in place.
        ServiceSettings::current() = ServiceSettings::load(ServiceSettings::defaultFile());
        QVERIFY(!ServiceSettings::current().usesParseService());
        pages = new VideoPageServer();
        QVERIFY(fixture.start());
        app = fixture.app();
    }
    void cleanupTestCase() {
        fixture.stop();
        delete pages;
    }

    void extractsAndDownloadsWithoutAParseService();
    void failureShowsItsMessageAndStoresNothing();
    void escapeEndsTheChild();
};

// The page names its clip and cover by relative paths, while the cells and the stored material
// must hold full addresses. A match with pages->url() shows that they were resolved against the
// page's address.
void TestLocalExtraction::extractsAndDownloadsWithoutAParseService() {
    const QByteArray clip = VideoPageServer::smallMp4();
    pages->setMedia("sunset.mp4", clip, "video/mp4");
    pages->setMedia("sunset.jpg", VideoPageServer::smallJpeg(), "image/jpeg");
    pages->setPage("v/RH7Gvmr", pages->videoPage(QStringLiteral("海边的日落"),
                                                 QStringLiteral("/media/sunset.jpg"),
                                                 QStringLiteral("/media/sunset.mp4")));
    const QString link = pages->url(QStringLiteral("/page/v/RH7Gvmr"));

    paste(QStringLiteral("2.81 复制打开，看看【旅行日记的作品】海边的日落 # 旅行 %1 "
                         "复制此链接，直接观看视频！")
              .arg(link));
    QTest::mouseClick(page()->extractButton(), Qt::LeftButton);
    // Read without waiting: the click handler sets the status before the resolver has answered.
    QCOMPARE(status(), QStringLiteral("获取中..."));
    // The long limit allows for starting yt-dlp as a separate process.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("获取成功!!!"), 60000);
    QVERIFY(guitest::waitOverlayGone());

    QCOMPARE(page()->cell(0)->value(), QStringLiteral("海边的日落"));
    QCOMPARE(page()->cell(1)->value(), pages->url(QStringLiteral("/media/sunset.mp4")));
    QCOMPARE(page()->cell(2)->value(), pages->url(QStringLiteral("/media/sunset.jpg")));
    const QList<MaterialObject> stored = materials();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().name, QStringLiteral("海边的日落"));
    QCOMPARE(stored.first().url, pages->url(QStringLiteral("/media/sunset.mp4")));
    QCOMPARE(stored.first().imageUrl, pages->url(QStringLiteral("/media/sunset.jpg")));
    guitest::screenshot(app, "home_extracted_locally");

    // "下载" on the video row saves the page's clip, byte for byte.
    QTemporaryDir folder;
    // Sends the download to a temporary folder. It is reset further down, before the folder is
    // deleted at the end of the function.
    global::defaultDir = folder.path();
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    // The path is empty until the download is stored, so a filled one is the sign that the file
    // can be read.
    QTRY_VERIFY_WITH_TIMEOUT(!materials().first().path.isEmpty(), 30000);
    QFile saved(materials().first().path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == clip);
    QTRY_COMPARE(page()->cell(1)->actionButton()->text(), QStringLiteral("打开"));
    global::defaultDir.reset();
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
}

// A link yt-dlp cannot use says so on the page; nothing is stored and no child is left.
void TestLocalExtraction::failureShowsItsMessageAndStoresNothing() {
    pages->setPage("plain", QStringLiteral("<html><head><title>没有视频</title></head>"
                                           "<body>只有文字</body></html>"));
    // The material of the first test is still stored, so the count is compared with this number
    // and not with zero.
    const int before = int(materials().size());
    paste(QStringLiteral("看看 %1").arg(pages->url(QStringLiteral("/page/plain"))));
    QTest::mouseClick(page()->extractButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Overlay::instance()->kind(), Overlay::Kind::Toast, 60000);
    QCOMPARE(Overlay::instance()->text(), localResolver::kUnsupported);
    QCOMPARE(int(materials().size()), before);
    QCOMPARE(localResolver::runningCount(), 0);
    loading::dismiss();
    QVERIFY(guitest::waitOverlayGone());
}

// Esc on the waiting mask ends a resolution that hangs: the child is killed and reaped
// at once, the page says so and stores nothing.
void TestLocalExtraction::escapeEndsTheChild() {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString fake = dir.filePath(QStringLiteral("yt-dlp"));
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // $$ is the shell's process id, and exec turns that same process into sleep. The id in the
    // file is therefore the one of the process that hangs; without exec, killing the shell would
    // leave sleep running.
    script.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n");
    // Has to be closed before it is run: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ServiceSettings::current().ytdlpPath = fake;

    const int before = int(materials().size());
    paste(QStringLiteral("看看 %1").arg(pages->url(QStringLiteral("/page/slow"))));
    QTest::mouseClick(page()->extractButton(), Qt::LeftButton);
    QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::Mask);
    // The file can exist for a moment before the id is in it, so its size is checked and not its
    // existence.
    QTRY_VERIFY(QFile(pidFile).size() > 0);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidText.readAll().trimmed().toLongLong());
    // An empty or unreadable id would become 0, and kill() with 0 addresses the whole process
    // group of the test.
    QVERIFY(pid > 0);
    QCOMPARE(localResolver::runningCount(), 1);

    // Sent to the window and not to a widget, so the key takes the path of a real key press.
    QTest::keyClick(app->windowHandle(), Qt::Key_Escape);
    QVERIFY(guitest::waitMaskGone());
    QCOMPARE(localResolver::runningCount(), 0);
    // Gone, not a zombie: killed and reaped.
    QVERIFY(::kill(pid, 0) == -1 && errno == ESRCH);
    QTRY_VERIFY(status().startsWith(QStringLiteral("获取失败:")));
    QCOMPARE(int(materials().size()), before);
    // The fake script is deleted with its folder, so the settings must not keep pointing at it.
    ServiceSettings::current().ytdlpPath.clear();
}

VIDRAKE_TEST_GUI_MAIN(TestLocalExtraction)
#include "tst_local_extraction.moc"
