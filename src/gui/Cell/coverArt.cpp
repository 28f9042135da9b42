/*
 * Chooses the picture a cover cell draws and reports which sort it is. An address goes to
 * CoverCache first; while that has no image, a card drawn here from a bundled asset stands in.
 * Cards are kept by resource and size, in a static store without a lock, so calls must come from
 * one thread.
 */
#include "gui/Cell/coverArt.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "core/ServiceSettings.h"
#include "gui/Utils/CoverCache.h"

namespace coverArt {

namespace {

// An asset image drawn centred on a light card of the given size, so it keeps its
// proportions in any cell shape.
QImage assetCard(const QString& resource, const QSize& size) {
    static QHash<QString, QImage> cache;
    const QString key = resource + QLatin1Char('@') + QString::number(size.width()) +
                        QLatin1Char('x') + QString::number(size.height());
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(0xEC, 0xEF, 0xF1));
    const QImage asset(resource);
    if (!asset.isNull() && !size.isEmpty()) {
        // The asset fills a centred square of at most 96 pixels. On a 200x120 card the edge is 96
        // at (52, 12); on a 60x80 card it is 60 at (0, 10).
        const int edge = std::min({size.width(), size.height(), 96});
        const QRect target(QPoint((size.width() - edge) / 2, (size.height() - edge) / 2),
                           QSize(edge, edge));
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, asset);
    }
    // Emptying the store past 64 cards bounds it at 65 while cells are being resized.
    if (cache.size() > 64) cache.clear();
    cache.insert(key, out);
    return out;
}

}  // namespace

QImage placeholder(const QSize& size) { return assetCard(QStringLiteral(":/images/loading.png"), size); }
QImage error(const QSize& size) { return assetCard(QStringLiteral(":/images/error.png"), size); }

Art forAddress(const QString& url, const QSize& size) {
    CoverCache* covers = CoverCache::instance();
    const QImage image = covers->image(url, size);
    if (!image.isNull()) return {image, Shown::Image};
    // Asked only without an image; any status but Failed shows the placeholder.
    if (covers->status(url) == CoverCache::Status::Failed) return {error(size), Shown::Error};
    return {placeholder(size), Shown::Placeholder};
}

QString materialCoverUrl(const QString& imageUrl) {
    return imageUrl.isEmpty() ? ServiceSettings::current().placeholderImageUrl : imageUrl;
}

Art forMaterial(const QString& imageUrl, const QSize& size) {
    const QString url = materialCoverUrl(imageUrl);
    // The address from the settings may be empty too.
    if (url.isEmpty()) return {placeholder(size), Shown::Placeholder};
    return forAddress(url, size);
}

}  // namespace coverArt
