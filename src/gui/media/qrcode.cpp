/*
 * Turns a text into a QR code with libqrencode and puts it into a pop-up. encode builds an image
 * with one pixel per module, QrImageView enlarges it by a whole factor worked out anew from the
 * view's current size, and getQrImageView chooses between that view and a label with the failure
 * text. showQrcode stacks a title bar, a hint and that result into the pop-up at the anchor.
 */
#include "gui/media/qrcode.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "gui/kit/TitleCloseView.h"
#include "gui/kit/popTooltip.h"
#include "gui/kit/ui.h"

namespace qrcode {
namespace {

// Bytes that the largest symbol (version 40) holds at level L in byte mode.
constexpr int kMaxBytes = 2953;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QImage> encode(const QString& text, QString* error) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        if (error) *error = QStringLiteral("没有可生成二维码的地址");
        return std::nullopt;
    }
    // errno keeps the value of an earlier failure, so it is cleared here; a value read after the
    // call then belongs to this call.
    errno = 0;
    // Version 0 lets the library pick the smallest symbol that holds the data.
    const std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
        QR_ECLEVEL_L));
    if (!code) {
        // Copied at once, because the string building and logging below may change errno.
        const int reason = errno;
        if (reason == ERANGE || bytes.size() > kMaxBytes) {
            if (error)
                *error = QStringLiteral(
                             "地址太长,超出二维码的容量,无法生成二维码\n(%1 字节,最多 %2 字节)")
                             .arg(bytes.size())
                             .arg(kMaxBytes);
        } else if (error) {
            *error = QStringLiteral("无法生成二维码");
        }
        qWarning().noquote() << QStringLiteral("错误:无法生成二维码,长度 %1 字节,errno %2")
                                    .arg(bytes.size())
                                    .arg(reason);
        return std::nullopt;
    }

    const int modules = code->width;
    const int units = modules + 2 * kQuietModules;
    // The quiet border is added on both sides: a symbol of 21 modules gives an image of 21 + 2 *
    // 10 = 41 pixels a side.
    QImage image(units, units, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRgb black = qRgba(0, 0, 0, 255);
    for (int y = 0; y < modules; ++y) {
        // The library stores one byte per module, row after row without padding. Only the lowest
        // bit tells black from white, so the other bits must be masked off.
        const unsigned char* row = code->data + size_t(y) * size_t(modules);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + kQuietModules));
        for (int x = 0; x < modules; ++x)
            if (row[x] & 1) line[x + kQuietModules] = black;
    }
    return image;
}

QrImageView::QrImageView(const QImage& symbol, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    setObjectName(QStringLiteral("qrImage"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Rounds the side down to a multiple of the symbol's width. With 41 units in a 600 × 600 view, 600
// / 41 is 14, so 574 pixels are drawn at offset 13. A view smaller than the symbol still gets one
// pixel per unit, and the symbol then runs over the edges. The lower bound of 1 on the width
// avoids a division by zero for a null image.
QRect QrImageView::symbolRect() const {
    const int units = std::max(1, m_symbol.width());
    const int side = std::min({width(), height(), kRequestedSize});
    const int pixels = std::max(1, side / units) * units;
    return QRect((width() - pixels) / 2, (height() - pixels) / 2, pixels, pixels);
}

int QrImageView::scale() const {
    return symbolRect().width() / std::max(1, m_symbol.width());
}

QSize QrImageView::sizeHint() const {
    return QSize(kRequestedSize, kRequestedSize);
}

QSize QrImageView::minimumSizeHint() const {
    return QSize(m_symbol.width(), m_symbol.width());
}

// Square up to the requested size: a width of 400 asks for a height of 400, a width of 900 for
// 600.
int QrImageView::heightForWidth(int width) const {
    return std::min(width, kRequestedSize);
}

void QrImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A whole number of pixels per module and no smoothing: sharp square modules.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(symbolRect(), m_symbol);
}

QWidget* getQrImageView(const QString& text) {
    QString error;
    if (const std::optional<QImage> symbol = encode(text, &error)) return new QrImageView(*symbol);
    auto* message = ui::plainLabel(error);
    message->setObjectName(QStringLiteral("qrMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setMinimumHeight(80);
    message->setStyleSheet(QStringLiteral("QLabel { color: #C62828; font-size: 14px; }"));
    return message;
}

QWidget* showQrcode(QWidget* caller, const QString& url, QWidget* anchor) {
    auto* title = new TitleCloseView(QStringLiteral("扫码安装"), [] { popupTipsview::dismiss(); });
    title->setObjectName(QStringLiteral("qrTitle"));
    auto* hint = new QLabel(QStringLiteral("用扫一扫扫码"));
    hint->setObjectName(QStringLiteral("qrHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("QLabel { color: #9E9E9E; font-size: 14px; }"));
    return popupTipsview::showPopView(caller, {title, hint, getQrImageView(url)}, anchor);
}

}  // namespace qrcode
