#include "gui/models/coverArt.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "core/app/ServiceSettings.h"
#include "gui/media/CoverCache.h"

namespace coverArt {

namespace {

const QColor kCardGround(0xEC, 0xEF, 0xF1);

// Builds one key per name and size, such as "none@240x135", so the same picture at two sizes takes
// two entries.
QString sizeKey(const QString& name, const QSize& size) {
    return name + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
           QString::number(size.height());
}

// An asset image drawn centred on a light card of the given size, so it keeps its
// proportions in any cell shape.
QImage assetCard(const QString& resource, const QSize& size) {
    static QHash<QString, QImage> cache;
    const QString key = sizeKey(resource, size);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(kCardGround);
    const QImage asset(resource);
    // If the asset cannot be loaded, the plain card is returned and cached as it is. An empty size
    // makes a null image, on which no painter can be opened.
    if (!asset.isNull() && !size.isEmpty()) {
        // The asset is drawn as a square of at most 96 pixels. On a 240 x 135 card the edge is 96
        // and the square starts at (72, 19).
        const int edge = std::min({size.width(), size.height(), 96});
        const QRect target(QPoint((size.width() - edge) / 2, (size.height() - edge) / 2),
                           QSize(edge, edge));
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, asset);
    }
    // Bounds the cache: the test runs before the insert, so it holds at most 65 pictures. Emptying
    // it costs only a redraw, since callers hold their own shared copies.
    if (cache.size() > 64) cache.clear();
    cache.insert(key, out);
    return out;
}

// A plain outline of a picture (frame, hill and sun) in a quiet grey on the card
// ground: there is nothing to wait for and nothing went wrong.
QImage drawNoCover(const QSize& size) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(kCardGround);
    // Returns before a painter is opened on the null image that an empty size produces.
    if (size.isEmpty()) return out;
    // Two thirds of the short side, which counts as at most 96. For 240 x 135 that is 64, giving a
    // frame of 64 x 51.2 at (88, 41.9). The lower limit of 12 can exceed a tiny cell, and the
    // painter then clips the drawing.
    const int edge = std::max(12, std::min({size.width(), size.height(), 96}) * 2 / 3);
    const QRectF frame(QPointF((size.width() - edge) / 2.0, (size.height() - edge * 0.8) / 2.0),
                       QSizeF(edge, edge * 0.8));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0xB0, 0xBE, 0xC5);
    // The line grows with the picture but stays at 1.5 up to an edge of 36; at 64 it is about 2.7
    // wide.
    QPen pen(ink, std::max(1.5, edge / 24.0));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, edge / 10.0, edge / 10.0);
    // The points are fractions of the edge, so the hill keeps its shape inside the frame at any
    // size.
    QPainterPath hill;
    hill.moveTo(frame.left() + edge * 0.1, frame.bottom() - edge * 0.12);
    hill.lineTo(frame.left() + edge * 0.38, frame.top() + edge * 0.38);
    hill.lineTo(frame.left() + edge * 0.58, frame.top() + edge * 0.56);
    hill.lineTo(frame.left() + edge * 0.72, frame.top() + edge * 0.46);
    hill.lineTo(frame.right() - edge * 0.1, frame.bottom() - edge * 0.12);
    hill.closeSubpath();
    p.setBrush(ink);
    // Hill and sun are filled shapes; the outline pen would make them thicker.
    p.setPen(Qt::NoPen);
    p.drawPath(hill);
    p.drawEllipse(QPointF(frame.right() - edge * 0.26, frame.top() + edge * 0.22), edge * 0.08,
                  edge * 0.08);
    return out;
}

}  // namespace

QImage noCover(const QSize& size) {
    static QHash<QString, QImage> cache;
    const QString key = sizeKey(QStringLiteral("none"), size);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (cache.size() > 16) cache.clear();
    return *cache.insert(key, drawNoCover(size));
}

QImage placeholder(const QSize& size) {
    return assetCard(QStringLiteral(":/images/loading.png"), size);
}
QImage error(const QSize& size) {
    return assetCard(QStringLiteral(":/images/error.png"), size);
}

// The order of the tests decides the result: an image at hand wins even if the status says
// otherwise, and the status is asked only when there is none. A null image without a failure
// counts as still loading.
Art forAddress(const QString& url, const QSize& size) {
    if (url.isEmpty()) return {noCover(size), Shown::NoCover};
    CoverCache* covers = CoverCache::instance();
    const QImage image = covers->image(url, size);
    if (!image.isNull()) return {image, Shown::Image};
    if (covers->status(url) == CoverCache::Status::Failed) return {error(size), Shown::Error};
    return {placeholder(size), Shown::Placeholder};
}

// The result can still be empty when the settings hold no placeholder address; forAddress then
// returns the no-cover picture.
QString materialCoverUrl(const QString& imageUrl) {
    return imageUrl.isEmpty() ? ServiceSettings::current().placeholderImageUrl : imageUrl;
}

// The replaced address is treated like any other, so if the placeholder from the settings fails to
// load, the card shows the error picture.
Art forMaterial(const QString& imageUrl, const QSize& size) {
    const QString url = materialCoverUrl(imageUrl);
    return forAddress(url, size);
}

}  // namespace coverArt
