#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

// QR codes of addresses, and the pointed pop-up that shows one for scanning.
namespace qrcode {

// Width of the empty border around the symbol, in modules.
inline constexpr int kQuietModules = 10;
// The edge length a code view asks for; it takes less where its container is narrower.
inline constexpr int kRequestedSize = 600;

// The symbol of a text (its UTF-8 bytes) at error-correction level L in the smallest
// version that holds it: one pixel per module with the quiet border included, black
// modules on a transparent ground. Nothing when the text is empty or beyond the
// capacity of the largest symbol; `error` then says so in words for the user.
std::optional<QImage> encode(const QString& text, QString* error = nullptr);

// Draws a symbol image of `encode` as large as its space allows, up to the requested
// size, with a whole number of pixels per module so every module stays sharp and
// square. The ground is left transparent.
class QrImageView : public QWidget {
    Q_OBJECT
public:
    explicit QrImageView(const QImage& symbol, QWidget* parent = nullptr);

    // One pixel per module, quiet border included.
    const QImage& symbol() const { return m_symbol; }
    // Pixels per module as last drawn at the view's current size (at least 1).
    int scale() const;
    // Where the symbol, quiet border included, is drawn inside the view.
    QRect symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_symbol;
};

// The code view of a text, or, when no code can be made, a label that says why
// (object name "qrMessage").
QWidget* getQrImageView(const QString& text);

// Shows the pointed pop-up at `anchor`: the title bar "扫码安装" whose close button
// closes it, the grey hint "用扫一扫扫码" and the code of `url`. Returns the pop-up.
QWidget* showQrcode(QWidget* caller, const QString& url, QWidget* anchor);

}  // namespace qrcode
