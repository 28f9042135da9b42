/*
 * Shows one image or one video in a modal panel over the window. The image view fetches its
 * address itself: chunks gather in a byte buffer, the reply's end decodes them into an image, and
 * painting draws an error picture, a progress ring or the image, depending on the state. Clearing
 * the reply pointer is what ends a load, since every network handler returns at once without it.
 * Each dialog stops its view before it closes, so downloads and playback do not outlast the panel.
 * The two functions at the end put the dialog up first and then hand it the address.
 */
#include "gui/media/preview.h"

#include <QBuffer>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/kit/CloseButton.h"
#include "gui/kit/ModalLayer.h"
#include "gui/media/player.h"

namespace {

constexpr qint64 kReadBuffer = 1 << 20;
// Without a stated length the bytes are decoded again once they grew by this much,
// and by at least a quarter, so a large image is not decoded once per packet.
constexpr qint64 kDecodeStep = 16 * 1024;

// Returns a null image when the bytes cannot be read, and callers test for that. The data is set
// before the buffer is opened because QBuffer ignores setData() on an open device.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so a photo taken sideways is upright and its
    // width and height are already swapped when imageRect() uses them.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

// The white × at the top right of a preview dialog.
QAbstractButton* addCloseRow(QWidget* dialog, QVBoxLayout* layout) {
    auto* close = new CloseButton(CloseButton::Look::Preview, dialog);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(close);
    layout->addLayout(top);
    return close;
}

// The image dialog: a dark panel with the white × above the image. A click outside
// it (on the backdrop of the modal layer) closes it as the × does.
class ImagePreviewDialog : public ModalPanel {
public:
    ImagePreviewDialog() : ModalPanel(ModalLayer::Placement::Centre, QColor(33, 33, 33)) {
        setObjectName(QStringLiteral("imagePreviewDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 12);
        layout->setSpacing(4);
        QAbstractButton* close = addCloseRow(this, layout);
        view_ = new ImagePreviewView(this);
        view_->setObjectName(QStringLiteral("imageView"));
        layout->addWidget(view_, 1);
        connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(view_, &ImagePreviewView::tapped, this, &QDialog::reject);
    }

    ImagePreviewView* view() const { return view_; }

    // The parent is looked at only after the base class has opened the panel. The filter goes in
    // only when that parent is the backdrop; otherwise clicks outside are not watched here.
    void open() override {
        ModalPanel::open();
        QWidget* backdrop = parentWidget();
        if (backdrop && backdrop->objectName() == QLatin1String("modalBackdrop")) {
            backdrop_ = backdrop;
            backdrop->installEventFilter(this);
        }
    }

    // The download is dropped before the dialog closes, because WA_DeleteOnClose destroys the view
    // only later, from the event loop. The × and taps arrive here through reject().
    void done(int result) override {
        view_->abort();
        if (backdrop_) backdrop_->removeEventFilter(this);
        QDialog::done(result);
    }

    // Four fifths of the parent each way, but at least 320 × 240: a 1000 × 700 parent gives 800 ×
    // 560. Without a parent inside a window the size is fixed.
    QSize sizeHint() const override {
        const QWidget* area = parentWidget();
        if (!area || area->isWindow()) return {800, 600};
        return {std::max(320, area->width() * 4 / 5), std::max(240, area->height() * 4 / 5)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == backdrop_ && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The backdrop is this panel's parent, so the mouse position and geometry() share one
            // coordinate system and need no mapping.
            if (mouse->button() == Qt::LeftButton && isVisible() &&
                !geometry().contains(mouse->position().toPoint())) {
                reject();
                return true;
            }
        }
        return ModalPanel::eventFilter(watched, event);
    }
    // Presses on the panel itself stay in it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    ImagePreviewView* view_;
    QPointer<QWidget> backdrop_;
};

// The video dialog: a dark panel with the white × above the player. A click outside
// leaves it open; closing it stops and releases the player at once.
class VideoPreviewDialog : public ModalPanel {
public:
    VideoPreviewDialog() : ModalPanel(ModalLayer::Placement::Centre, QColor(33, 33, 33)) {
        setObjectName(QStringLiteral("videoPreviewDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 12);
        layout->setSpacing(4);
        QAbstractButton* close = addCloseRow(this, layout);
        view_ = new VideoPlayerView(this);
        view_->setObjectName(QStringLiteral("videoView"));
        layout->addWidget(view_, 1);
        // Space and the arrows reach the player as soon as the dialog is up.
        setFocusProxy(view_);
        connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    }

    VideoPlayerView* view() const { return view_; }

    // Stopping here ends picture and sound at the moment of closing instead of when the deferred
    // deletion runs. The view's destructor stops again, which stop() allows.
    void done(int result) override {
        view_->stop();
        QDialog::done(result);
    }

    // 80 % of the window each way, at least 480 × 360 where the window has room.
    QSize sizeHint() const override {
        const QWidget* area = parentWidget();
        if (!area || area->isWindow()) return {960, 640};
        const QSize room = area->size();
        // The minimum is applied before the bound, so the window wins: a 400 × 300 room first
        // gives 480 × 360 and is then cut to 400 × 300.
        return QSize(std::max(480, room.width() * 4 / 5), std::max(360, room.height() * 4 / 5))
            .boundedTo(room);
    }

protected:
    // Presses on the panel itself stay in it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    VideoPlayerView* view_;
};

}  // namespace

ImagePreviewView::ImagePreviewView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(120, 120);
}

ImagePreviewView::~ImagePreviewView() {
    abort();
}

// Does nothing while a reply is running, after the view has finished or failed, or once bytes have
// arrived. A relative or malformed address fails at once, without a request.
void ImagePreviewView::load(const QString& url) {
    if (reply_ || state_ != State::Loading || !data_.isEmpty()) return;
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) {
        fail();
        return;
    }
    net::Request request;
    request.url = address;
    request.stallMs = stallMs_;
    request.maxBytes = preview::kMaxImageBytes;
    request.streaming = true;  // the bytes are kept here, to draw what has arrived
    request.readBufferBytes = kReadBuffer;
    reply_ = net::send(request, this);
    connect(reply_, &net::Reply::headers, this, &ImagePreviewView::onHeaders);
    connect(reply_, &net::Reply::chunk, this, &ImagePreviewView::onChunk);
    connect(reply_, &net::Reply::finished, this, &ImagePreviewView::onFinished);
}

// Takes effect only when called before load(), which copies the value into the request. Zero and
// negative values become 1 ms.
void ImagePreviewView::setStallTimeoutMs(int ms) {
    stallMs_ = std::max(1, ms);
}

// Leaves the state at Loading and emits nothing, so closing a dialog does not flash the error
// picture. After the load has ended it has no effect.
void ImagePreviewView::abort() {
    if (state_ == State::Loading && reply_) dropReply();
}

// The member is cleared and the signals are disconnected before cancel(), so nothing that cancel()
// sets off can come back into this view as a result or a failure.
void ImagePreviewView::dropReply() {
    net::Reply* reply = reply_;
    reply_.clear();
    if (!reply) return;
    disconnect(reply, nullptr, this, nullptr);
    reply->cancel();
}

void ImagePreviewView::onHeaders() {
    if (!reply_) return;
    // Any status outside 200 to 299 fails here, before the body of an error page is collected as
    // image data.
    if (reply_->status() < 200 || reply_->status() > 299) {
        fail();
        return;
    }
    expected_ = reply_->contentLength();
    update();
}

void ImagePreviewView::onChunk(const QByteArray& bytes) {
    if (!reply_) return;
    data_.append(bytes);
    // Applies only when no length was stated. The quarter takes over above 64 KiB: after a decode
    // at 1 MiB the next waits for another 256 KiB.
    if (expected_ <= 0 && data_.size() - decodedAt_ >= std::max(kDecodeStep, decodedAt_ / 4))
        decodeSoFar();
    update();
    emit stateChanged();
}

void ImagePreviewView::decodeSoFar() {
    // Recorded before the format check, so data that is not JPEG is also probed only once per step
    // and not on every chunk.
    decodedAt_ = data_.size();
    // The JPEG decoder draws the rows that have arrived; others (PNG) only fail on a
    // part of their bytes, so they are decoded once they are whole.
    QBuffer probe(&data_);
    if (!probe.open(QIODevice::ReadOnly) || QImageReader::imageFormat(&probe) != "jpeg") return;
    const QImage partial = decode(data_);
    if (partial.isNull()) return;
    image_ = partial;
    // The scaled copy must go with the old picture: paintEvent() compares sizes only, and a fuller
    // decode of the same image has the same size.
    scaled_ = {};
}

void ImagePreviewView::onFinished(const net::Result& result) {
    if (!reply_) return;
    // Cleared first so that a fail() below finds no reply to cancel; this one has already ended.
    reply_.clear();
    if (!result.ok()) {
        fail();
        return;
    }
    image_ = decode(data_);
    scaled_ = {};
    data_.clear();
    data_.squeeze();
    if (image_.isNull()) {
        fail();
        return;
    }
    setState(State::Done);
}

void ImagePreviewView::fail() {
    dropReply();
    data_.clear();
    data_.squeeze();
    image_ = {};
    scaled_ = {};
    setState(State::Failed);
}

void ImagePreviewView::setState(State state) {
    state_ = state;
    update();
    emit stateChanged();
}

// Shrinks a large image to fit but never enlarges a small one: 2000 × 1000 in an 800 × 600 view
// becomes 800 × 400, while 100 × 50 keeps its size. Empty while the ring shows or there is no
// image yet.
QRect ImagePreviewView::imageRect() const {
    if (state_ == State::Failed) {
        QRect r(0, 0, kErrorImageSize, kErrorImageSize);
        r.moveCenter(rect().center());
        return r;
    }
    if (showsProgress() || image_.isNull()) return {};
    QSize size = image_.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(rect().center());
    return r;
}

void ImagePreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (state_ == State::Failed) {
        p.drawPixmap(imageRect(), QPixmap(QStringLiteral(":/images/error.png")));
        return;
    }
    if (showsProgress()) {
        // The clamp keeps the ring at a full turn if more bytes arrive than the stated length.
        const double fraction = std::clamp(double(data_.size()) / double(expected_), 0.0, 1.0);
        QRectF ring(0, 0, 64, 64);
        ring.moveCenter(QRectF(rect()).center());
        p.setPen(QPen(QColor(255, 255, 255, 60), 5));
        p.drawEllipse(ring);
        p.setPen(QPen(ringColour(), 5, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 × 16 puts the start at the top and the minus sign runs it clockwise; a quarter loaded
        // spans -1440.
        p.drawArc(ring, 90 * 16, -qRound(fraction * 360 * 16));
        return;
    }
    const QRect target = imageRect();
    if (target.isEmpty()) return;
    // Smooth scaling is costly, so its result is kept between paints and rebuilt only when the
    // target size changes or the copy was cleared.
    if (scaled_.size() != target.size())
        scaled_ = QPixmap::fromImage(
            image_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    p.drawPixmap(target.topLeft(), scaled_);
}

void ImagePreviewView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ImagePreviewView::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Emitted last, after the press state is reset and the event accepted, because the receiver
    // may close the dialog that holds this view.
    if (tap) emit tapped();
}

namespace preview {

// The dialog deletes itself on closing, so the caller must not delete it or use the pointer after
// that. It is already open when load() runs, so an address that fails at once still shows the
// error picture.
QDialog* show_image(const QString& url) {
    auto* dialog = new ImagePreviewDialog;
    dialog->open();
    dialog->view()->load(url);
    return dialog;
}

QDialog* show_video(const QString& url, const parse::Headers& headers) {
    auto* dialog = new VideoPreviewDialog;
    dialog->open();
    dialog->view()->open(url, headers);
    return dialog;
}

}  // namespace preview
