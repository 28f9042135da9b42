#include "gui/kit/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <functional>

namespace icons {
namespace {

// Runs `draw` on a transparent square pixmap whose painter works in a 24-unit grid.
QPixmap render(int size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    const int edge = std::max(1, qRound(size * dpr));
    QPixmap pixmap(edge, edge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(edge / 24.0, edge / 24.0);
    draw(painter);
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon bothScales(const std::function<QPixmap(qreal)>& make) {
    QIcon icon;
    icon.addPixmap(make(1.0));
    icon.addPixmap(make(2.0));
    return icon;
}

}  // namespace

QPixmap closePixmap(const QColor& color, int size, qreal devicePixelRatio) {
    return render(size, devicePixelRatio, [&](QPainter& p) {
        QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon close(const QColor& color, int size) {
    return bothScales([&](qreal dpr) { return closePixmap(color, size, dpr); });
}

QPixmap arrowDownPixmap(const QColor& color, int size, qreal devicePixelRatio) {
    return render(size, devicePixelRatio, [&](QPainter& p) {
        QPainterPath path;
        path.moveTo(7, 10);
        path.lineTo(17, 10);
        path.lineTo(12, 15);
        path.closeSubpath();
        p.fillPath(path, color);
    });
}

QIcon arrowDown(const QColor& color, int size) {
    return bothScales([&](qreal dpr) { return arrowDownPixmap(color, size, dpr); });
}

QPixmap roundPicture(const QString& resource, int size) {
    const QPixmap source(resource);
    QPixmap out(size * 2, size * 2);
    out.setDevicePixelRatio(2.0);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(clip);
    p.drawPixmap(QRect(0, 0, size, size), source);
    return out;
}

}  // namespace icons
