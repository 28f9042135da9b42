// The video preview dialog playing real H.264 clips (made with ffmpeg when the test
// starts) from an HTTP server on 127.0.0.1 that answers Range requests, under the
// offscreen platform, with libVLC's silent audio output.
#include <QtTest>

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/net/http.h"
#include "gui/kit/ModalLayer.h"
#include "gui/media/player.h"
#include "gui/media/preview.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

const QString kCannotPlay = QStringLiteral("无法播放该视频地址");
const QString kNoAddress = QStringLiteral("没有视频地址");
const QString kNoPlayer = QStringLiteral("视频播放器初始化失败,无法播放");

// Serves the files of a folder under /clips/ (with Range support), and under
// /stalled/NAME the first 40 % of a file, then nothing more until release() (or a
// minute has passed, after which it hangs up).
class ClipServer {
public:
    explicit ClipServer(const QString& folder) : folder_(folder) {
        server_.set_mount_point("/clips", folder.toStdString());
        server_.Get(
            R"(/stalled/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
                QFile file(folder_ + QLatin1Char('/') + QString::fromStdString(req.matches[1]));
                if (!file.open(QIODevice::ReadOnly)) {
                    res.status = 404;
                    return;
                }
                auto data = std::make_shared<const std::string>(file.readAll().toStdString());
                const size_t holdAt = data->size() * 2 / 5;
                res.set_content_provider(
                    data->size(), "video/mp4",
                    [this, data, holdAt](size_t offset, size_t length, httplib::DataSink& sink) {
                        if (offset >= holdAt) {
                            holding_ = true;
                            for (int i = 0; i < 6000 && !released_ && !stopping_; ++i)
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            holding_ = false;
                            if (!released_) {
                                gaveUp_ = !stopping_;
                                return false;
                            }
                        }
                        const size_t end = offset < holdAt ? holdAt : data->size();
                        const size_t piece = std::min({end - offset, length, size_t(64 * 1024)});
                        return sink.write(data->data() + offset, piece);
                    });
            });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ClipServer() {
        stopping_ = true;
        net::closeIdleConnections();  // the server waits for the kept ones to close
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    // Whether a stalled reply is waiting now, and whether one hung up on its own.
    bool holding() const { return holding_; }
    bool gaveUp() const { return gaveUp_; }
    void release() { released_ = true; }

private:
    QString folder_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> holding_{false};
    std::atomic<bool> gaveUp_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> stopping_{false};
};

bool isBlack(QRgb pixel) {
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

// Whether the region holds something other than black (the test pattern is colourful).
bool hasPicture(const QImage& image, const QRect& region) {
    int coloured = 0;
    for (int y = region.top(); y <= region.bottom(); y += 4)
        for (int x = region.left(); x <= region.right(); x += 4)
            if (!isBlack(image.pixel(x, y))) ++coloured;
    return coloured > 0;
}

bool allBlack(const QImage& image, const QRect& region) {
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (!isBlack(image.pixel(x, y))) return false;
    return true;
}

}  // namespace

class TestVideoPreview : public QObject {
    Q_OBJECT

private:
    QWidget* root_ = nullptr;
    QTemporaryDir clips_;
    bool haveClips_ = false;
    std::unique_ptr<ClipServer> server_;

    static VideoPlayerView* viewOf(QDialog* dialog) {
        return dialog->findChild<VideoPlayerView*>(QStringLiteral("videoView"));
    }
    static QAbstractButton* closeOf(QDialog* dialog) {
        return dialog->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
    }
    // The view as drawn inside the root window, in the view's coordinates.
    QImage drawnView(VideoPlayerView* view) { return guitest::drawnIn(root_, view); }
    // Makes `name` with ffmpeg: the test pattern for `seconds`, with `extra` options and
    // optionally a tone.
    bool makeClip(const QString& ffmpeg, const QString& name, const QString& size, int seconds,
                  const QStringList& extra = {}, bool audio = false) {
        QStringList args = {
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
        if (audio)
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)
                 << QStringLiteral("-c:a") << QStringLiteral("aac");
        args << extra << QStringLiteral("-c:v") << QStringLiteral("libx264")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-movflags") << QStringLiteral("+faststart")
             << clips_.filePath(name);
        return run(ffmpeg, args);
    }
    // Copies `from` to `to` marked to be shown turned by 90°.
    bool turnClip(const QString& ffmpeg, const QString& from, const QString& to) {
        return run(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                            QStringLiteral("-i"), clips_.filePath(from), QStringLiteral("-c"),
                            QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                            QStringLiteral("rotate=90"), clips_.filePath(to)});
    }
    static bool run(const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, args);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    QPointer<QDialog> openPlaying(const QString& clip) {
        return preview::show_video(server_->url(QStringLiteral("/clips/") + clip));
    }

private slots:
    void initTestCase() {
        QVERIFY(player::init({QStringLiteral("--aout=adummy")}));
        root_ = guitest::showBareRoot(QSize(1000, 700));
        QVERIFY(root_);

        QVERIFY(clips_.isValid());
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (!ffmpeg.isEmpty()) {
            QVERIFY(makeClip(ffmpeg, QStringLiteral("long.mp4"), QStringLiteral("320x240"), 8, {},
                             true));
            QVERIFY(makeClip(ffmpeg, QStringLiteral("square.mp4"), QStringLiteral("320x240"), 2));
            QVERIFY(makeClip(ffmpeg, QStringLiteral("wide.mp4"), QStringLiteral("320x136"), 1));
            QVERIFY(makeClip(ffmpeg, QStringLiteral("anamorphic.mp4"), QStringLiteral("240x240"), 1,
                             {QStringLiteral("-vf"), QStringLiteral("setsar=4/3")}));
            QVERIFY(makeClip(ffmpeg, QStringLiteral("upright.mp4"), QStringLiteral("320x240"), 1));
            QVERIFY(turnClip(ffmpeg, QStringLiteral("upright.mp4"), QStringLiteral("turned.mp4")));
            haveClips_ = true;
        }
        QFile junk(clips_.filePath(QStringLiteral("notvideo.mp4")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        for (int i = 0; i < 4000; ++i) junk.write("this is not a video, only text. ");
        junk.close();
        server_ = std::make_unique<ClipServer>(clips_.path());
    }
    void cleanup() {
        for (QWidget* panel : ModalLayer::instance()->panels())
            if (auto* dialog = qobject_cast<QDialog*>(panel)) dialog->reject();
        QTRY_VERIFY(ModalLayer::instance()->panels().isEmpty());
        QTRY_VERIFY(root_->findChildren<VideoPlayerView*>().isEmpty());
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
    }
    void cleanupTestCase() {
        delete root_;
        server_.reset();
        player::release();
    }

    // Frames reach the view within 5 s, at the visible size in square pixels (the
    // decoder pads 240 lines to 258, and anamorphic or turned clips are stretched or
    // turned), drawn as large as fits with black around them. At the end the last
    // frame stays; play starts again from the beginning.
    void playsClip_data() {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("4:3") << QStringLiteral("square.mp4") << QSize(320, 240);
        QTest::newRow("2.35:1") << QStringLiteral("wide.mp4") << QSize(320, 136);
        QTest::newRow("anamorphic") << QStringLiteral("anamorphic.mp4") << QSize(320, 240);
        QTest::newRow("turned") << QStringLiteral("turned.mp4") << QSize(240, 320);
    }
    void playsClip() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        QFETCH(QString, clip);
        QFETCH(QSize, shown);
        QPointer<QDialog> dialog = openPlaying(clip);
        QVERIFY(dialog);
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QCOMPARE(dialog->objectName(), QStringLiteral("videoPreviewDialog"));
        VideoPlayerView* view = viewOf(dialog);
        QVERIFY(view);
        QCOMPARE(VideoPlayerView::livePlayers(), 1);
        // The dialog is large, and the × sits above the player.
        QVERIFY(dialog->width() >= root_->width() * 3 / 4);
        QVERIFY(dialog->height() >= root_->height() * 3 / 4);
        QVERIFY(closeOf(dialog)->geometry().bottom() <= view->geometry().top());

        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Playing);
        QCOMPARE(view->lastFrame().size(), shown);
        QVERIFY(view->failureText().isEmpty());

        // Scaled to fit, keeping the aspect ratio, centred in the picture area.
        const QRect screen = view->screenRect();
        const QRect picture = view->pictureRect();
        QVERIFY(screen.contains(picture));
        QVERIFY(picture.width() == screen.width() || picture.height() == screen.height());
        QVERIFY(qAbs(picture.width() * shown.height() - picture.height() * shown.width()) <=
                std::max(shown.width(), shown.height()));
        QVERIFY(qAbs(picture.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(picture.center().y() - screen.center().y()) <= 1);

        const QImage drawn = drawnView(view);
        QVERIFY(hasPicture(drawn, picture.adjusted(4, 4, -4, -4)));
        // The bars beside (or above and below) the picture are black.
        const QRect before =
            picture.width() < screen.width()
                ? QRect(screen.topLeft(), QPoint(picture.left() - 2, screen.bottom()))
                : QRect(screen.topLeft(), QPoint(screen.right(), picture.top() - 2));
        QVERIFY(before.width() > 10 && before.height() > 10);
        QVERIFY(allBlack(drawn, before));
        if (clip == QLatin1String("square.mp4"))
            guitest::screenshot(root_, QStringLiteral("video-preview-playing"));

        QTRY_COMPARE_WITH_TIMEOUT(view->state(), VideoPlayerView::State::Ended, 10000);
        QVERIFY(!view->lastFrame().isNull());
        QVERIFY(hasPicture(drawnView(view), view->pictureRect().adjusted(4, 4, -4, -4)));
        const int atEnd = view->framesShown();
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("playButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > atEnd, 5000);
        QVERIFY(view->state() != VideoPlayerView::State::Failed);
    }

    // Space pauses and the button plays on; the volume bar sets the player's volume.
    void pauseAndPlay() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        QPointer<QDialog> dialog = openPlaying(QStringLiteral("long.mp4"));
        VideoPlayerView* view = viewOf(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Playing);
        QTRY_VERIFY(view->position() > 0);
        // The keys reach the player without a click first.
        QVERIFY(QApplication::focusWidget() == view);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Paused);
        QTest::qWait(300);  // a frame already under way may still arrive
        // Paused, the picture stands still (the pattern counts frames) and so does
        // the time; libVLC may hand the same picture over again meanwhile.
        const QImage still = view->lastFrame();
        const int frames = view->framesShown();
        const qint64 at = view->position();
        QTest::qWait(500);
        QCOMPARE(view->lastFrame(), still);
        QVERIFY(qAbs(view->position() - at) < 100);

        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("playButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Playing);
        QTRY_VERIFY(view->framesShown() > frames && view->lastFrame() != still);
        QTRY_VERIFY(view->position() > at + 200);

        // Space again pauses (the button did not keep the focus).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Paused);
    }

    // The volume bar sets the player's volume. The silent output has no volume, so
    // this runs on ALSA's null device, which has.
    void volumeBar() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        player::release();
        QVERIFY(player::init(
            {QStringLiteral("--aout=alsa"), QStringLiteral("--alsa-audio-device=null")}));
        QPointer<QDialog> dialog = openPlaying(QStringLiteral("long.mp4"));
        VideoPlayerView* view = viewOf(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Playing);
        auto* volume = view->findChild<QSlider*>(QStringLiteral("volumeBar"));
        QVERIFY(volume);
        QCOMPARE(volume->value(), 100);
        QTRY_COMPARE(view->volume(), 100);
        QTest::mouseClick(volume, Qt::LeftButton, {},
                          QPoint(volume->width() * 3 / 10, volume->height() / 2));
        QVERIFY(volume->value() > 15 && volume->value() < 45);
        QTRY_COMPARE(view->volume(), volume->value());
        QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(0, volume->height() / 2));
        QCOMPARE(volume->value(), 0);
        QTRY_COMPARE(view->volume(), 0);

        dialog->reject();
        QTRY_VERIFY(dialog.isNull());
        player::release();
        QVERIFY(player::init({QStringLiteral("--aout=adummy")}));
    }

    // ← and → move 5 s back and forth, a click on the seek bar jumps there, and the
    // time reads "mm:ss / mm:ss".
    void seeks() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        QPointer<QDialog> dialog = openPlaying(QStringLiteral("long.mp4"));
        VideoPlayerView* view = viewOf(dialog);
        auto* time = view->findChild<QLabel*>(QStringLiteral("timeLabel"));
        QVERIFY(time);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Playing);
        QTRY_VERIFY(qAbs(view->length() - 8000) < 200);
        const QRegularExpression clock(QStringLiteral("^00:0\\d / 00:08$"));
        QTRY_VERIFY(clock.match(time->text()).hasMatch());

        QTest::keyClick(view, Qt::Key_Space);
        QTRY_COMPARE(view->state(), VideoPlayerView::State::Paused);
        const qint64 start = view->position();
        QVERIFY(start < 2000);

        QTest::keyClick(view, Qt::Key_Right);
        QTRY_VERIFY(qAbs(view->position() - (start + 5000)) < 300);
        // The elapsed time follows (within the second the player reports next).
        const QRegularExpressionMatch shown = clock.match(time->text());
        QVERIFY(shown.hasMatch());
        QVERIFY(qAbs(time->text().mid(3, 2).toInt() - (start + 5000) / 1000) <= 1);
        QTest::keyClick(view, Qt::Key_Left);
        QTRY_VERIFY(qAbs(view->position() - start) < 300);
        // Before the start it stops at 0.
        QTest::keyClick(view, Qt::Key_Left);
        QTRY_VERIFY(view->position() < 300);

        auto* bar = view->findChild<QSlider*>(QStringLiteral("seekBar"));
        QVERIFY(bar && bar->isEnabled());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
        QTRY_VERIFY(qAbs(view->position() - 6000) < 600);
        QVERIFY(qAbs(bar->value() - 6000) < 600);

        // Playing on from there shows new frames.
        const int frames = view->framesShown();
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_VERIFY(view->framesShown() > frames);
        QTRY_VERIFY(view->position() > 6000);
    }

    // Closing while it plays, by × or Escape, stops and releases the player at once.
    void closeWhilePlaying_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("×") << false;
        QTest::newRow("Escape") << true;
    }
    void closeWhilePlaying() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        QFETCH(bool, escape);
        QPointer<QDialog> dialog = openPlaying(QStringLiteral("long.mp4"));
        VideoPlayerView* view = viewOf(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QCOMPARE(VideoPlayerView::livePlayers(), 1);
        QElapsedTimer clock;
        clock.start();
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
        qInfo("closed in %lld ms", clock.elapsed());
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
        QVERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(ModalLayer::instance()->panels().isEmpty());
    }

    // A stream that stops arriving mid-way does not hold up the close.
    void closeWhileStreamStalls() {
        if (!haveClips_) QSKIP("ffmpeg is missing (scripts/install-deps.sh installs it)");
        QPointer<QDialog> dialog =
            preview::show_video(server_->url(QStringLiteral("/stalled/long.mp4")));
        VideoPlayerView* view = viewOf(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(server_->holding(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > 0, 5000);
        QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
        // The close did not wait for the server to give up.
        QVERIFY(!server_->gaveUp());
        QTRY_VERIFY(dialog.isNull());
        server_->release();
    }

    // A server that takes the connection and never answers: closing still returns and
    // releases the player (libVLC's stop must not wait for the network).
    void closeWhileServerNeverAnswers() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection()) held << s;
        });
        QPointer<QDialog> dialog = preview::show_video(
            QStringLiteral("http://127.0.0.1:%1/never.mp4").arg(silent.serverPort()));
        VideoPlayerView* view = viewOf(dialog);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 10000);
        QElapsedTimer closing;
        closing.start();
        QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
        qInfo("closed while the server never answered in %lld ms", closing.elapsed());
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
        QTRY_VERIFY(dialog.isNull());
        qDeleteAll(held);
    }

    // An address that cannot be played says so in the dialog, and closes as usual.
    void unplayable_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString() << kNoAddress;
        QTest::newRow("blank") << QStringLiteral("  ") << kNoAddress;
        QTest::newRow("404") << QStringLiteral("/clips/missing.mp4") << kCannotPlay;
        QTest::newRow("not a video") << QStringLiteral("/clips/notvideo.mp4") << kCannotPlay;
        QTest::newRow("not an address") << QStringLiteral("视频 地址") << kCannotPlay;
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:1/a.mp4") << kCannotPlay;
    }
    void unplayable() {
        QFETCH(QString, address);
        QFETCH(QString, line);
        if (address.startsWith(QLatin1Char('/'))) address = server_->url(address);
        QPointer<QDialog> dialog = preview::show_video(address);
        VideoPlayerView* view = viewOf(dialog);
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->state(), VideoPlayerView::State::Failed, 10000);
        QCOMPARE(view->failureText(), line);
        auto* message = view->findChild<QLabel*>(QStringLiteral("messageLabel"));
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->text(), line);
        // One line in the middle of the picture area, and no controls.
        const QRect shownAt = message->geometry().translated(view->screenRect().topLeft());
        QVERIFY(view->screenRect().contains(shownAt));
        QVERIFY((shownAt.center() - view->screenRect().center()).manhattanLength() <= 2);
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("controlBar"))->isVisible());
        QCOMPARE(view->framesShown(), 0);
        QVERIFY(view->pictureRect().isEmpty());
        // Space and the arrows do nothing harmful; the dialog stays until closed.
        QTest::keyClick(view, Qt::Key_Space);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->state(), VideoPlayerView::State::Failed);
        QVERIFY(dialog->isVisible());
        if (QByteArray(QTest::currentDataTag()) == "404")
            guitest::screenshot(root_, QStringLiteral("video-preview-failed"));
        QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
        QTRY_VERIFY(dialog.isNull());
    }

    // A click outside the dialog leaves it open.
    void clickOutsideKeepsIt() {
        QPointer<QDialog> dialog = preview::show_video(QString());
        QVERIFY(dialog);
        QTest::mouseClick(root_->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(50);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(guitest::activeDialog(), dialog.data());
    }

    // Without the player library the dialog says it cannot play; a failed start logs
    // why and leaves no instance.
    void withoutPlayerLibrary() {
        player::release();
        QVERIFY(!player::instance());
        {
            LogCapture log;
            QVERIFY(!player::init({QStringLiteral("--no-such-option-anywhere")}));
            QVERIFY(log.contains(QStringLiteral("错误:视频播放器初始化失败")));
        }
        QVERIFY(!player::instance());
        QPointer<QDialog> dialog =
            preview::show_video(server_->url(QStringLiteral("/clips/square.mp4")));
        VideoPlayerView* view = viewOf(dialog);
        QCOMPARE(view->state(), VideoPlayerView::State::Failed);
        QCOMPARE(view->failureText(), kNoPlayer);
        QCOMPARE(VideoPlayerView::livePlayers(), 0);
        QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(player::init({QStringLiteral("--aout=adummy")}));
        QVERIFY(player::instance());
    }

    // Armed for its first use, the library starts with the first preview and not
    // before; a start that fails is tried once, and every preview then says so.
    void startsOnFirstPreview() {
        player::release();
        player::startOnFirstUse({QStringLiteral("--aout=adummy")});
        QVERIFY(!player::instance());
        {
            QPointer<QDialog> dialog = openPlaying(QStringLiteral("square.mp4"));
            VideoPlayerView* view = viewOf(dialog);
            QVERIFY(player::instance());
            QVERIFY(view->failureText() != kNoPlayer);
            QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
            QTRY_VERIFY(dialog.isNull());
        }
        player::release();
        {
            LogCapture log;
            player::startOnFirstUse({QStringLiteral("--no-such-option-anywhere")});
            QVERIFY(!log.contains(QStringLiteral("错误:视频播放器初始化失败")));
            for (int i = 0; i < 2; ++i) {
                QPointer<QDialog> dialog = openPlaying(QStringLiteral("square.mp4"));
                QCOMPARE(viewOf(dialog)->failureText(), kNoPlayer);
                QTest::mouseClick(closeOf(dialog), Qt::LeftButton);
                QTRY_VERIFY(dialog.isNull());
            }
            QCOMPARE(log.count(QStringLiteral("错误:视频播放器初始化失败")), 1);
        }
        QVERIFY(!player::instance());
        QVERIFY(player::init({QStringLiteral("--aout=adummy")}));
    }
};

VIDRAKE_TEST_GUI_MAIN(TestVideoPreview)
#include "tst_video_preview.moc"
