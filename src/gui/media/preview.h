#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/net/http.h"
#include "core/parse/resolution.h"

class QDialog;

namespace preview {

// The most bytes read for one image; a longer reply counts as a failure.
inline constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;
// A fetch that receives nothing for this long fails.
inline constexpr int kStallTimeoutMs = 30 * 1000;

// Opens the image dialog over the root window: a white × and, below it, the image
// fetched from `url`. A click outside the dialog, a tap on the image, the × or Escape
// closes it; closing stops the fetch. Returns the dialog, which deletes itself once
// closed.
QDialog* show_image(const QString& url);

// Opens the video dialog over the root window and starts playing `url` at once: a
// white × above the player (VideoPlayerView), which takes the rest of the dialog. A
// click outside leaves it open; the × or Escape closes it, which stops and releases
// the player. When the address cannot be played the dialog says so and stays until
// closed. `headers` are those the resolver named for the address (see
// VideoPlayerView::open). Returns the dialog, which deletes itself once closed.
QDialog* show_video(const QString& url, const parse::Headers& headers = {});

}  // namespace preview

// The image area of the image dialog. While the reply states its length it shows a
// yellow ring of the loaded fraction; without a length it draws what can be decoded
// of the bytes so far. The finished image is scaled to fit, keeping its aspect ratio;
// when it cannot be fetched or decoded the error image shows at 100 × 100.
class ImagePreviewView : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Done, Failed };

    static constexpr int kErrorImageSize = 100;
    static QColor ringColour() { return QColor(255, 235, 59); }

    explicit ImagePreviewView(QWidget* parent = nullptr);
    ~ImagePreviewView() override;

    // Starts fetching `url` (a view fetches once). Only http and https addresses are
    // fetched; anything else fails.
    void load(const QString& url);
    // A fetch that receives nothing for this long fails (preview::kStallTimeoutMs by
    // default). Takes effect at the next load.
    void setStallTimeoutMs(int ms);
    // Stops the fetch; nothing arrives afterwards.
    void abort();

    State state() const { return state_; }
    // The length the reply stated, or -1.
    qint64 expectedBytes() const { return expected_; }
    qint64 receivedBytes() const { return data_.size(); }
    // Whether the ring is shown (loading with a stated length).
    bool showsProgress() const { return state_ == State::Loading && expected_ > 0; }
    // The image decoded so far (the whole image once done); null when none.
    QImage image() const { return image_; }
    // Where the image (or the error image) is drawn; empty when nothing is.
    QRect imageRect() const;

signals:
    void tapped();
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onHeaders();
    void onChunk(const QByteArray& bytes);
    void onFinished(const net::Result& result);
    void fail();
    void decodeSoFar();
    void setState(State state);
    void dropReply();

    QPointer<net::Reply> reply_;
    int stallMs_ = preview::kStallTimeoutMs;
    QByteArray data_;
    qint64 expected_ = -1;
    qint64 decodedAt_ = 0;  // bytes held at the last partial decode
    QImage image_;
    QPixmap scaled_;  // image_ at the size it was last drawn
    State state_ = State::Loading;
    bool pressed_ = false;
};
