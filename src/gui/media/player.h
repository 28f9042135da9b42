#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

#include "core/parse/resolution.h"

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

class QLabel;
class QSlider;
class QToolButton;

// The video player library, started once for the whole process.
namespace player {

// Starts libVLC with the application's options followed by `extraArgs` (tests add
// "--aout=adummy"). A second call while it runs changes nothing. On failure it logs
// "错误:视频播放器初始化失败" with libVLC's reason and returns false; the video
// preview then says it cannot play.
bool init(const QStringList& extraArgs = {});
// The running instance, or null.
libvlc_instance_t* instance();
// Has the first acquire() start libVLC with `extraArgs` (as init() would), so that a
// process that never previews never pays for it; the program arms this at start
// instead of starting the library before its window shows.
void startOnFirstUse(const QStringList& extraArgs = {});
// The running instance; when there is none and startOnFirstUse() was called, the
// first call starts libVLC (a failed start is not tried again). Null without player.
libvlc_instance_t* acquire();
// Stops libVLC. Every VideoPlayerView must have stopped before.
void release();

}  // namespace player

// Plays one address with libVLC: the decoded frames are drawn scaled to fit, keeping
// their aspect ratio, with black around them. Under the picture: play/pause, a seek
// bar with the elapsed and total time, and the volume. Space pauses or plays, ← and →
// seek 5 s back and forth (when the view or one of its controls has the focus).
// When the address cannot be played the picture area says so in one line.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    enum class State { Opening, Playing, Paused, Ended, Failed };

    static constexpr qint64 kSeekStepMs = 5000;

    explicit VideoPlayerView(QWidget* parent = nullptr);
    // Stops and releases the player.
    ~VideoPlayerView() override;

    // Opens `url` as a network medium and starts playing at once (a view opens once).
    // The host gets the User-Agent and Referer of `headers` (those the resolver named
    // for the address); libVLC has no way to send the others, a cookie among them.
    void open(const QString& url, const parse::Headers& headers = {});
    // Stops and releases the player; nothing arrives afterwards. Safe to call again.
    void stop();

    void play();
    void pause();
    void togglePause();
    // Moves to `ms` from the start (clamped to the video); after the end it plays again.
    void seek(qint64 ms);
    void seekBy(qint64 deltaMs);
    // 0 to 100.
    void setVolume(int percent);
    // The volume the player reports (the one asked for until audio is up).
    int volume() const;

    State state() const { return state_; }
    // Frames handed to the view so far.
    int framesShown() const { return framesShown_; }
    // The frame drawn last (visible size, square pixels); null before the first.
    QImage lastFrame() const { return frame_; }
    // Playback position and length in milliseconds, as the player reports them.
    qint64 position() const;
    qint64 length() const;
    // The line shown when the address cannot be played; empty otherwise.
    QString failureText() const { return failure_; }
    // Where the picture is drawn, in this view's coordinates; empty without a frame.
    QRect pictureRect() const;
    // The picture area, in this view's coordinates.
    QRect screenRect() const;

    // Players that exist in the process (created and not yet released).
    static int livePlayers() { return livePlayers_.load(); }

signals:
    void stateChanged(VideoPlayerView::State state);
    void frameShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Shared;
    class Screen;

    void fail(const QString& text);
    void setState(State state);
    void onFrame();
    void onEvent(int type, qint64 value);
    void updateControls();
    void restart();

    std::unique_ptr<Shared> shared_;
    libvlc_media_t* media_ = nullptr;
    libvlc_media_player_t* mp_ = nullptr;

    Screen* screen_;
    QLabel* message_;
    QWidget* controlBar_;
    QToolButton* playButton_;
    QSlider* seekBar_;
    QLabel* time_;
    QLabel* volumeIcon_;
    QSlider* volumeBar_;

    State state_ = State::Opening;
    QString failure_;
    QImage frame_;
    int framesShown_ = 0;
    qint64 position_ = 0;  // from the player's time events
    qint64 length_ = 0;
    int volume_ = 100;
    bool opened_ = false;
    bool dragging_ = false;
    int shownIcon_ = -1;     // 1: the pause icon is up, 0: the play icon
    int shownSpeaker_ = -1;  // 1: the muted speaker is up

    static std::atomic<int> livePlayers_;
};
