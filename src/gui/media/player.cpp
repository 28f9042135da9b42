/*
 * Plays one video address through libVLC and paints the pictures itself in a Qt widget. The player
 * functions hold the single libVLC instance, which can be started on first use; open() builds a
 * media and a player on it and registers the callbacks of Shared. libVLC's threads render into a
 * buffer there, copy finished frames and post notices, and the view's thread picks these up in
 * onFrame() and onEvent(). State changes go through setState(), which refreshes the controls
 * before it signals. stop() must cut the view off from the callbacks before the player is stopped
 * and released, and the destructor relies on it.
 */
#include "gui/media/player.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <vlc/vlc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "gui/kit/icons.h"
#include "gui/kit/ui.h"

namespace player {
namespace {
libvlc_instance_t* g_instance = nullptr;
// The arguments for a start on first use, and whether one is still due.
QStringList g_deferredArgs;
bool g_startDue = false;
}  // namespace

// Does nothing but report success when an instance already exists; the arguments of such a call
// are ignored.
bool init(const QStringList& extraArgs) {
    if (g_instance) return true;
    QList<QByteArray> texts = {"--no-xlib", "--no-video-title-show", "--no-stats", "--quiet"};
    for (const QString& arg : extraArgs) texts << arg.toUtf8();
    std::vector<const char*> args;
    // The pointers refer to the byte arrays in `texts`, which therefore has to be complete by now
    // and stay unchanged until libvlc_new returns.
    for (const QByteArray& text : texts) args.push_back(text.constData());
    g_instance = libvlc_new(static_cast<int>(args.size()), args.data());
    if (!g_instance) {
        // libVLC may have no message to give, in which case this is null.
        const char* why = libvlc_errmsg();
        qWarning().noquote() << QStringLiteral("错误:视频播放器初始化失败")
                             << (why ? QString::fromUtf8(why) : QString());
    }
    return g_instance != nullptr;
}

// Returns what is there without starting anything, unlike acquire().
libvlc_instance_t* instance() {
    return g_instance;
}

void startOnFirstUse(const QStringList& extraArgs) {
    g_deferredArgs = extraArgs;
    g_startDue = true;
}

libvlc_instance_t* acquire() {
    // The flag is cleared before the attempt, so a start that failed is not tried again for each
    // video; another startOnFirstUse() is needed for that.
    if (!g_instance && std::exchange(g_startDue, false)) init(g_deferredArgs);
    return g_instance;
}

void release() {
    if (!g_instance) return;
#if defined(__SANITIZE_ADDRESS__)
    // libVLC unloads its plug-ins when an instance is released, and what they keep
    // until then shows up at exit as leaks in unnamed modules. A sanitized build
    // keeps released instances (and so their plug-ins) for the life of the process.
    // Never destroyed: the list must outlive the static destructors to keep them found.
    static auto* const kept = new std::vector<libvlc_instance_t*>;
    kept->push_back(std::exchange(g_instance, nullptr));
#else
    // The global is emptied as the instance is handed over, so a second release() does nothing and
    // instance() returns null from here on.
    libvlc_release(std::exchange(g_instance, nullptr));
#endif
}

}  // namespace player

namespace {

const QString kCannotPlay = QStringLiteral("无法播放该视频地址");
const QString kNoAddress = QStringLiteral("没有视频地址");
const QString kNoPlayer = QStringLiteral("视频播放器初始化失败,无法播放");
const QString kOpening = QStringLiteral("正在打开视频…");

// The largest picture asked of the decoder; bigger videos are scaled down to it.
constexpr int kMaxEdge = 3840;
// libVLC wants planes, pitches and line counts aligned on 32 bytes.
constexpr unsigned kAlign = 32;

// The events attached in open(); onEvent() has a case for each, and a new one needs both.
constexpr libvlc_event_e kEvents[] = {
    libvlc_MediaPlayerPlaying,     libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerEndReached,  libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerLengthChanged,
};

// The media options that send the resolver's headers for an address. libVLC 3 takes
// a user agent and a referrer per medium; it has no option for a cookie (its cookie jar
// is no option text) or for other headers, which are left out and logged.
QList<QByteArray> headerOptions(const parse::Headers& headers) {
    QList<QByteArray> options;
    QList<QByteArray> skipped;
    for (const auto& [name, value] : headers) {
        // Header names are case-insensitive, so "User-Agent" and "user-agent" both match.
        const QByteArray key = name.trimmed().toLower();
        // An option ends at a line break: a value holding one is not sent at all.
        const bool plain = std::none_of(value.cbegin(), value.cend(), [](char c) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and count as control characters.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        // The leading colon is libVLC's form for an option of one medium. A matching header whose
        // value is not plain ends up among the skipped ones.
        if (key == "user-agent" && plain)
            options << ":http-user-agent=" + value.trimmed();
        else if (key == "referer" && plain)
            options << ":http-referrer=" + value.trimmed();
        else
            skipped << name;
    }
    // Only the names are logged, not the values, which can hold cookies.
    if (!skipped.isEmpty())
        qInfo().noquote() << QStringLiteral("视频预览无法发送的请求头:") +
                                 QString::fromLatin1(skipped.join(", "));
    return options;
}

unsigned alignUp(unsigned value) {
    // Rounds up to a multiple of 32: 3416 becomes 3424, while 32 stays 32.
    return (value + kAlign - 1) / kAlign * kAlign;
}

// The size the picture is shown at, in square pixels: the visible size, sample aspect
// ratio and orientation of the first video track. The size libVLC proposes is the
// decoder's, padded (320 × 240 arrives as 320 × 258), so it only serves when the
// tracks are not known.
QSize displaySize(libvlc_media_t* media, unsigned decodedWidth, unsigned decodedHeight) {
    QSize size{int(decodedWidth), int(decodedHeight)};
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = media ? libvlc_media_tracks_get(media, &tracks) : 0;
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video) continue;
        const libvlc_video_track_t* video = track->video;
        // A track without a size says nothing yet; the search goes on, and the proposed size stays
        // if no track has one.
        if (video->i_width == 0 || video->i_height == 0) continue;
        double width = video->i_width;
        double height = video->i_height;
        // The shorter side is stretched rather than the longer one shrunk, so no lines or columns
        // are lost: 720 × 576 at 64:45 becomes 1024 × 576, and 720 × 480 at 8:9 becomes 720 × 540.
        // A zero in the ratio means it is not known, and the pixels are taken as square.
        if (video->i_sar_num > 0 && video->i_sar_den > 0) {
            if (video->i_sar_num > video->i_sar_den)
                width = width * video->i_sar_num / video->i_sar_den;
            else
                height = height * video->i_sar_den / video->i_sar_num;
        }
        size = QSize(qRound(width), qRound(height));
        switch (video->i_orientation) {
            case libvlc_video_orient_left_top:
            case libvlc_video_orient_left_bottom:
            case libvlc_video_orient_right_top:
            case libvlc_video_orient_right_bottom:
                size.transpose();  // the frames arrive turned
                break;
            default:
                break;
        }
        // Leaves the loop: the first video track with a size decides.
        break;
    }
    if (count) libvlc_media_tracks_release(tracks, count);
    // Scaled into a square of that edge, keeping the proportions: 7680 × 4320 becomes 3840 × 2160.
    if (size.width() > kMaxEdge || size.height() > kMaxEdge)
        size.scale(kMaxEdge, kMaxEdge, Qt::KeepAspectRatio);
    // A very long and narrow picture could round to zero on one side, which would leave no row or
    // column to render.
    return size.expandedTo(QSize(1, 1));
}

// Whole seconds, cut and not rounded: 65999 ms gives "01:05", 3725000 ms gives "1:02:05". Negative
// times count as zero.
QString clockText(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = seconds / 3600;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A press on a slider's groove moves the handle there (instead of a page step), so
// a click on the seek bar jumps to that time.
class JumpStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The hint is a set of mouse buttons: those in it move the handle straight to the pointer.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QSlider* makeSlider(QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    auto* style = new JumpStyle;
    // setStyle() does not take ownership, so the slider is made the parent and deletes the style
    // with itself.
    style->setParent(slider);
    slider->setStyle(style);
    // Without focus on the sliders the arrow keys reach the view, where they seek.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setCursor(Qt::PointingHandCursor);
    const QString accent = ui::accentName();
    slider->setStyleSheet(
        QStringLiteral(
            "QSlider { min-height: 20px; }"
            "QSlider::groove:horizontal { height: 4px; background: rgba(255, 255, 255, 70);"
            " border-radius: 2px; }"
            "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
            "QSlider::sub-page:horizontal:disabled { background: rgba(255, 255, 255, 70); }"
            "QSlider::handle:horizontal { background: white; width: 12px; margin: -4px 0;"
            " border-radius: 6px; }"
            "QSlider::handle:horizontal:disabled { background: rgba(255, 255, 255, 90); }")
            .arg(accent));
    return slider;
}

}  // namespace

// Raised when open() has made a player and lowered when stop() has released it, so it counts the
// libVLC players alive across all views.
std::atomic<int> VideoPlayerView::livePlayers_{0};

// What libVLC's threads share with the view. The view owns it and outlives every
// callback: it stops listening (target = null) before it stops and releases the
// player, and frees this only afterwards.
struct VideoPlayerView::Shared {
    // Guards the target, the buffer's layout and the two frames. It must not be held while libVLC
    // is being stopped, since the callbacks take it as well.
    std::mutex mutex;
    VideoPlayerView* target = nullptr;  // guarded by mutex
    libvlc_media_t* media = nullptr;    // set before playing starts

    // The buffer libVLC renders into (its decoding thread only) and its layout.
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer{nullptr, &std::free};
    // Written by setup() and read by display() for each frame; the pitch is in bytes and can
    // exceed four times the width.
    int width = 0;
    int height = 0;
    unsigned pitch = 0;

    // The frames handed to the view, alternating, and the one shown last (guarded).
    QImage frames[2];
    // Index of the newest complete frame; display() writes to the other one.
    int published = 0;
    // Frames since the view was made. Zero at the end of playback tells onEvent() that the bytes
    // were no video.
    std::atomic<int> displayed{0};
    // Set while a notice is on its way to onFrame(), which clears it.
    std::atomic<bool> framePending{false};

    // Runs `call` on the view's thread, if the view still listens.
    void post(std::function<void(VideoPlayerView*)> call) {
        // Held until the call is queued: stop() has to wait for the lock before it clears the
        // target, so the view cannot go away between the test and the post.
        std::lock_guard<std::mutex> lock(mutex);
        if (!target) return;
        // The context object drops the call when the view is gone before it runs.
        QMetaObject::invokeMethod(
            target, [view = target, call = std::move(call)] { call(view); }, Qt::QueuedConnection);
    }

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                          unsigned* pitches, unsigned* lines) {
        auto* self = static_cast<Shared*>(*opaque);
        const QSize size = displaySize(self->media, *width, *height);
        // Asks for 32-bit pixels, four bytes each, which is what the pitch below counts on.
        std::memcpy(chroma, "RV32", 4);
        *width = unsigned(size.width());
        *height = unsigned(size.height());
        // For 1920 × 1080 the pitch is 7680 bytes, already a multiple of 32, and the 1080 rows are
        // rounded up to 1088.
        const unsigned pitch = alignUp(*width * 4);
        const unsigned rows = alignUp(*height);
        // aligned_alloc wants a size that is a multiple of the alignment, which the rounded pitch
        // ensures. The memory is released with free(), as the buffer's deleter does.
        void* memory = std::aligned_alloc(kAlign, size_t(pitch) * rows);
        // Zero tells libVLC that the setup failed.
        if (!memory) return 0;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->buffer.reset(static_cast<unsigned char*>(memory));
        self->width = size.width();
        self->height = size.height();
        self->pitch = pitch;
        pitches[0] = pitch;
        lines[0] = rows;
        // The number of picture buffers: one, reused for each frame.
        return 1;
    }

    // The buffer is kept; the next setup() replaces it, or it goes with Shared.
    static void cleanup(void*) {}

    static void* lock(void* opaque, void** planes) {
        auto* self = static_cast<Shared*>(opaque);
        // One packed plane, so only the first pointer is filled. With a single buffer there is no
        // picture to tell apart, hence the null identifier.
        planes[0] = self->buffer.get();
        return nullptr;
    }

    static void unlock(void*, void*, void* const*) {}

    static void display(void* opaque, void*) {
        auto* self = static_cast<Shared*>(opaque);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!self->buffer) return;
        QImage& frame = self->frames[1 - self->published];
        // Allocated again only when the picture size changes.
        if (frame.size() != QSize(self->width, self->height))
            frame = QImage(self->width, self->height, QImage::Format_RGB32);
        if (frame.isNull()) return;
        // RV32 is Format_RGB32 apart from the fourth byte, which Qt wants at 0xff.
        for (int y = 0; y < self->height; ++y) {
            const auto* in = reinterpret_cast<const quint32*>(self->buffer.get() + y * self->pitch);
            // If the view still shows this image, scanLine() detaches it first, so the painted
            // picture is not overwritten.
            auto* out = reinterpret_cast<quint32*>(frame.scanLine(y));
            for (int x = 0; x < self->width; ++x) out[x] = in[x] | 0xff000000u;
        }
        // Switched only after the last row is copied; a reader holding the lock gets a whole
        // frame.
        self->published = 1 - self->published;
        ++self->displayed;
        // One notice at a time: the view takes the newest frame when it runs.
        if (self->target && !self->framePending.exchange(true))
            QMetaObject::invokeMethod(
                self->target, [view = self->target] { view->onFrame(); }, Qt::QueuedConnection);
    }

    static void event(const libvlc_event_t* event, void* opaque) {
        auto* self = static_cast<Shared*>(opaque);
        // Taken out of the event here, on libVLC's thread, because the event structure is not kept
        // for the queued call. Types other than the two below carry zero.
        qint64 value = 0;
        if (event->type == libvlc_MediaPlayerTimeChanged)
            value = event->u.media_player_time_changed.new_time;
        else if (event->type == libvlc_MediaPlayerLengthChanged)
            value = event->u.media_player_length_changed.new_length;
        const int type = event->type;
        self->post([type, value](VideoPlayerView* view) { view->onEvent(type, value); });
    }
};

// The picture area: black, with the picture scaled to fit and the message line.
class VideoPlayerView::Screen : public QWidget {
public:
    explicit Screen(VideoPlayerView* view) : QWidget(view), view_(view) {
        // paintEvent() fills the whole area, so Qt need not clear it first, which would flicker
        // between frames.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A click takes the focus here; keys this widget does not handle go up to the view's
        // keyPressEvent().
        setFocusPolicy(Qt::ClickFocus);
        setMinimumSize(160, 90);
    }

    QRect pictureRect() const {
        const QImage& frame = view_->frame_;
        // Empty before the first frame and after a failure, which leaves the area black behind the
        // message.
        if (frame.isNull() || view_->state_ == State::Failed) return {};
        // 1920 × 1080 in an area of 800 × 600 becomes 800 × 450 and starts at y = 75, with black
        // bars above and below.
        QRect r(QPoint(0, 0), frame.size().scaled(size(), Qt::KeepAspectRatio));
        r.moveCenter(rect().center());
        return r;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QRect target = pictureRect();
        if (target.isEmpty()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, view_->frame_);
    }

private:
    VideoPlayerView* view_;
};

VideoPlayerView::VideoPlayerView(QWidget* parent)
    : QWidget(parent), shared_(std::make_unique<Shared>()) {
    setFocusPolicy(Qt::StrongFocus);

    screen_ = new Screen(this);
    screen_->setObjectName(QStringLiteral("videoScreen"));
    message_ = ui::plainLabel(QString(), screen_);
    message_->setObjectName(QStringLiteral("messageLabel"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    auto* screenLayout = new QVBoxLayout(screen_);
    screenLayout->setContentsMargins(16, 16, 16, 16);
    screenLayout->addWidget(message_, 0, Qt::AlignCenter);

    playButton_ = new QToolButton(this);
    playButton_->setObjectName(QStringLiteral("playButton"));
    // Kept out of the focus order, so that Space reaches the view instead of pressing the button a
    // second way.
    playButton_->setFocusPolicy(Qt::NoFocus);
    playButton_->setCursor(Qt::PointingHandCursor);
    playButton_->setIconSize(QSize(24, 24));
    playButton_->setFixedSize(36, 36);
    playButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 18px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));

    seekBar_ = makeSlider(this);
    seekBar_->setObjectName(QStringLiteral("seekBar"));

    time_ = ui::plainLabel(QString(), this);
    time_->setObjectName(QStringLiteral("timeLabel"));
    time_->setStyleSheet(QStringLiteral("color: white;"));
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for a text with hours, so the seek bar keeps its length as the digits change.
    time_->setMinimumWidth(
        time_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")));

    volumeIcon_ = new QLabel(this);
    volumeIcon_->setFixedSize(24, 24);
    volumeIcon_->setAlignment(Qt::AlignCenter);
    volumeBar_ = makeSlider(this);
    volumeBar_->setObjectName(QStringLiteral("volumeBar"));
    volumeBar_->setRange(0, 100);
    // Set before the signal is connected below, so setVolume() does not run during construction.
    volumeBar_->setValue(volume_);
    volumeBar_->setFixedWidth(96);

    controlBar_ = new QWidget(this);
    controlBar_->setObjectName(QStringLiteral("controlBar"));
    auto* controls = new QHBoxLayout(controlBar_);
    controls->setContentsMargins(4, 6, 4, 0);
    controls->setSpacing(8);
    controls->addWidget(playButton_);
    controls->addWidget(seekBar_, 1);
    controls->addWidget(time_);
    controls->addSpacing(8);
    controls->addWidget(volumeIcon_);
    controls->addWidget(volumeBar_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(screen_, 1);
    layout->addWidget(controlBar_);

    connect(playButton_, &QToolButton::clicked, this, &VideoPlayerView::togglePause);
    connect(seekBar_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // While the handle is dragged only the time text follows; the video jumps once, on release.
    connect(seekBar_, &QSlider::sliderMoved, this, [this](int value) {
        time_->setText(clockText(value) + QStringLiteral(" / ") + clockText(length_));
    });
    connect(seekBar_, &QSlider::sliderReleased, this, [this] {
        // Cleared first: seek() refreshes the controls, and they leave the bar alone during a
        // drag.
        dragging_ = false;
        seek(seekBar_->value());
    });
    connect(volumeBar_, &QSlider::valueChanged, this, &VideoPlayerView::setVolume);

    updateControls();
}

VideoPlayerView::~VideoPlayerView() {
    // Has to finish before the members go, since libVLC's threads use shared_ until the player is
    // released.
    stop();
}

void VideoPlayerView::open(const QString& url, const parse::Headers& headers) {
    // A view plays one address in its life: the flag is set even when opening fails, and stop()
    // does not reset it.
    if (opened_) return;
    opened_ = true;
    const QString address = url.trimmed();
    if (address.isEmpty()) return fail(kNoAddress);
    libvlc_instance_t* vlc = player::acquire();
    if (!vlc) return fail(kNoPlayer);
    const QUrl parsed(address, QUrl::StrictMode);
    // An address without a scheme, such as a bare file path, is relative and refused.
    if (!parsed.isValid() || parsed.isRelative()) return fail(kCannotPlay);

    // Passed percent-encoded, so characters outside ASCII arrive in a form independent of the
    // locale.
    media_ = libvlc_media_new_location(vlc, parsed.toEncoded().constData());
    if (!media_) return fail(kCannotPlay);
    for (const QByteArray& option : headerOptions(headers))
        libvlc_media_add_option(media_, option.constData());
    mp_ = libvlc_media_player_new_from_media(media_);
    if (!mp_) {
        // The media is released here because stop() returns early when there is no player.
        libvlc_media_release(std::exchange(media_, nullptr));
        return fail(kCannotPlay);
    }
    ++livePlayers_;
    {
        // Filled in before any callback is registered, so the first one already finds the media
        // and the view.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->media = media_;
        shared_->target = this;
    }
    // The callbacks have to be in place before play, when libVLC chooses its video output.
    libvlc_video_set_callbacks(mp_, &Shared::lock, &Shared::unlock, &Shared::display,
                               shared_.get());
    libvlc_video_set_format_callbacks(mp_, &Shared::setup, &Shared::cleanup);
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(mp_);
    for (const libvlc_event_e type : kEvents)
        libvlc_event_attach(events, type, &Shared::event, shared_.get());
    setState(State::Opening);
    // If playing cannot start, the player stays allocated until stop(); the Failed state keeps the
    // other methods from using it.
    if (libvlc_media_player_play(mp_) != 0) fail(kCannotPlay);
}

void VideoPlayerView::stop() {
    {
        // Taking the lock waits for a callback that is just posting; once it is released, no new
        // notice reaches the view.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->target = nullptr;
    }
    // Covers a second call and a view that never got a player.
    if (!mp_) return;
    // Callbacks that still run during the stop find no view to talk to; the shared
    // part lives on until the player is gone.
    libvlc_media_player_t* mp = std::exchange(mp_, nullptr);
    libvlc_media_player_stop(mp);
    libvlc_media_player_release(mp);
    --livePlayers_;
    libvlc_media_release(std::exchange(media_, nullptr));
    shared_->media = nullptr;
    updateControls();
}

void VideoPlayerView::play() {
    if (!mp_ || state_ == State::Failed) return;
    // An ended player does not resume by lifting the pause.
    if (state_ == State::Ended) return restart();
    libvlc_media_player_set_pause(mp_, 0);
}

void VideoPlayerView::restart() {
    // After the end libVLC plays again only from a stop.
    libvlc_media_player_stop(mp_);
    // Reset here because position() returned the stored value while the state was Ended.
    position_ = 0;
    setState(State::Opening);
    if (libvlc_media_player_play(mp_) != 0) fail(kCannotPlay);
}

void VideoPlayerView::pause() {
    // A video that is still opening may be paused too; in other states there is nothing to pause.
    if (!mp_ || (state_ != State::Playing && state_ != State::Opening)) return;
    libvlc_media_player_set_pause(mp_, 1);
}

void VideoPlayerView::togglePause() {
    // Other states fall to pause(), which ignores those it cannot act on.
    if (state_ == State::Paused || state_ == State::Ended)
        play();
    else
        pause();
}

void VideoPlayerView::seek(qint64 ms) {
    if (!mp_ || state_ == State::Failed) return;
    const qint64 total = length();
    ms = std::max<qint64>(0, ms);
    // Without a known length only the lower bound applies. At a length of 120000, a seek to 125000
    // goes to 120000.
    if (total > 0) ms = std::min(ms, total);
    if (state_ == State::Ended) restart();
    // Tested again: restart() may have failed, or a receiver of stateChanged may have stopped the
    // player.
    if (!mp_ || state_ == State::Failed) return;
    libvlc_media_player_set_time(mp_, ms);
    // Stored at once, so the bar moves without waiting for libVLC's next time event.
    position_ = ms;
    updateControls();
}

void VideoPlayerView::seekBy(qint64 deltaMs) {
    seek(position() + deltaMs);
}

void VideoPlayerView::setVolume(int percent) {
    // Remembered even without a player; onEvent() applies it when playing starts. A value of 120
    // becomes 100.
    volume_ = std::clamp(percent, 0, 100);
    if (mp_) libvlc_audio_set_volume(mp_, volume_);
    updateControls();
}

int VideoPlayerView::volume() const {
    if (mp_) {
        const int reported = libvlc_audio_get_volume(mp_);
        // Negative when libVLC has no audio output to ask; the remembered volume answers then.
        if (reported >= 0) return reported;
    }
    return volume_;
}

qint64 VideoPlayerView::position() const {
    // After the end the stored position, set to the full length, is used instead of asking libVLC.
    if (mp_ && state_ != State::Ended) {
        const qint64 now = libvlc_media_player_get_time(mp_);
        if (now >= 0) return now;
    }
    return position_;
}

qint64 VideoPlayerView::length() const {
    if (mp_) {
        const qint64 total = libvlc_media_player_get_length(mp_);
        // Zero or less means libVLC does not know the length yet, so the last reported one is
        // returned.
        if (total > 0) return total;
    }
    return length_;
}

QRect VideoPlayerView::pictureRect() const {
    const QRect r = screen_->pictureRect();
    // Moved from the screen widget's coordinates to the view's.
    return r.isEmpty() ? QRect() : r.translated(screen_->pos());
}

QRect VideoPlayerView::screenRect() const {
    return screen_->geometry();
}

void VideoPlayerView::fail(const QString& text) {
    // Set before the state changes, because updateControls() reads it for the message.
    failure_ = text;
    frame_ = {};
    setState(State::Failed);
}

void VideoPlayerView::setState(State state) {
    const bool changed = state != state_;
    state_ = state;
    updateControls();
    screen_->update();
    // Emitted last, when the state and controls agree, since a receiver may call back into the
    // view. Setting the same state again refreshes but does not signal.
    if (changed) emit stateChanged(state);
}

void VideoPlayerView::onFrame() {
    QImage frame;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Cleared under the same lock that reads the frame: one published later posts a new
        // notice, so the newest picture is not left waiting.
        shared_->framePending = false;
        frame = shared_->frames[shared_->published];
    }
    // Notices queued before stop() or a failure still arrive and are dropped here.
    if (!mp_ || state_ == State::Failed || frame.isNull()) return;
    const bool first = frame_.isNull();
    frame_ = frame;
    ++framesShown_;
    // The first frame takes away the opening message; later ones change nothing in the controls.
    if (first) updateControls();
    screen_->update();
    emit frameShown();
}

void VideoPlayerView::onEvent(int type, qint64 value) {
    if (!mp_ || state_ == State::Failed) return;
    switch (type) {
        case libvlc_MediaPlayerPlaying:
            // Applied on each start, because a volume set earlier may have had no audio output to
            // act on.
            libvlc_audio_set_volume(mp_, volume_);
            // A late notice must not undo the end. restart() sets Opening first, so its own
            // Playing is accepted.
            if (state_ != State::Ended) setState(State::Playing);
            break;
        case libvlc_MediaPlayerPaused:
            setState(State::Paused);
            break;
        case libvlc_MediaPlayerEndReached:
            // Bytes that are not a video end without a single frame.
            if (shared_->displayed.load() == 0) return fail(kCannotPlay);
            // Stored before the state becomes Ended, because position() then relies on this value.
            position_ = length();
            setState(State::Ended);
            break;
        case libvlc_MediaPlayerEncounteredError:
            fail(kCannotPlay);
            break;
        case libvlc_MediaPlayerTimeChanged:
            position_ = value;
            updateControls();
            break;
        case libvlc_MediaPlayerLengthChanged:
            length_ = value;
            updateControls();
            break;
        default:
            break;
    }
}

void VideoPlayerView::updateControls() {
    const bool failed = state_ == State::Failed;
    const bool live = mp_ && !failed;
    // A failure shows its reason, a player without a picture the opening text; otherwise the
    // message is empty and hidden.
    const QString message = failed ? failure_ : live && frame_.isNull() ? kOpening : QString();
    // Time events come here often, so text and style are set only when they differ.
    if (message != message_->text()) {
        message_->setText(message);
        message_->setStyleSheet(failed ? QStringLiteral("color: white; font-size: 16px;")
                                       : QStringLiteral("color: #9E9E9E; font-size: 14px;"));
    }
    message_->setVisible(!message.isEmpty());
    // Controls mean nothing for an address that cannot be played.
    controlBar_->setVisible(!failed);

    // Opening counts as playing: the button shows pause, which is what a click does then.
    const bool playing = live && (state_ == State::Playing || state_ == State::Opening);
    // The icon on show is remembered, to avoid drawing it anew for each time event.
    if (int(playing) != shownIcon_) {
        shownIcon_ = int(playing);
        playButton_->setIcon(playing ? icons::pause(Qt::white, 24) : icons::play(Qt::white, 24));
        playButton_->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    }
    playButton_->setEnabled(live);

    const qint64 total = std::max<qint64>(0, length_);
    // With no known length this is 0, and the text reads "00:00 / 00:00".
    const qint64 at = std::clamp<qint64>(position_, 0, total);
    seekBar_->setEnabled(live && total > 0);
    if (!dragging_) {
        const QSignalBlocker block(seekBar_);
        // Slider values are ints, in milliseconds here: the limit of 2147483647 is a little under
        // 25 days.
        seekBar_->setRange(0, int(std::min<qint64>(total, std::numeric_limits<int>::max())));
        seekBar_->setValue(int(at));
        time_->setText(clockText(at) + QStringLiteral(" / ") + clockText(total));
    }

    volumeBar_->setEnabled(!failed);
    if (volumeBar_->value() != volume_) {
        // Blocked, since valueChanged would call setVolume(), which calls this method.
        const QSignalBlocker block(volumeBar_);
        volumeBar_->setValue(volume_);
    }
    if (int(volume_ == 0) != shownSpeaker_) {
        shownSpeaker_ = int(volume_ == 0);
        volumeIcon_->setPixmap(icons::speaker(Qt::white, 24, volume_ == 0).pixmap(QSize(20, 20)));
    }
}

void VideoPlayerView::keyPressEvent(QKeyEvent* event) {
    // Arrow keys on the number pad carry the keypad modifier, which should not stop them from
    // seeking.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Space:
                // Repeats from a held key are accepted but do nothing, or the video would switch
                // between pause and play. The arrows do repeat and keep seeking.
                if (!event->isAutoRepeat()) togglePause();
                return event->accept();
            case Qt::Key_Left:
                seekBy(-kSeekStepMs);
                return event->accept();
            case Qt::Key_Right:
                seekBy(kSeekStepMs);
                return event->accept();
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);  // Escape goes on to the dialog
}
