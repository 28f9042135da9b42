/*
 * Draws the program's icons with vector code, so that they stay sharp at double pixel density. The
 * functions returning icons hand a drawing lambda to a renderer, which runs it on a 24-unit grid
 * once for 1x and once for 2x. The paint functions draw straight into the caller's painter
 * instead, and leave the pen or brush they set behind, so a caller that needs its own must save
 * and restore them. roundPicture() is the exception that starts from an image file.
 */
#include "gui/kit/icons.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <functional>

#include "gui/kit/ui.h"

namespace icons {
namespace {

// Runs `draw` on a transparent square pixmap whose painter works in a 24-unit grid.
QPixmap render(int size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // At least one pixel, because a painter cannot work on an empty pixmap. Size 24 at ratio 2
    // gives 48 pixels and a scale of 2 per grid unit.
    const int edge = std::max(1, qRound(size * dpr));
    QPixmap pixmap(edge, edge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(edge / 24.0, edge / 24.0);
    draw(painter);
    painter.end();
    // Set after painting: the scale above already counts real pixels, and a ratio set earlier
    // would enlarge the drawing a second time.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Calls `make` before it returns, which is why the callers' lambdas may capture their arguments by
// reference.
QIcon bothScales(const std::function<QPixmap(qreal)>& make) {
    QIcon icon;
    icon.addPixmap(make(1.0));
    icon.addPixmap(make(2.0));
    return icon;
}

// The icon of `size` that `draw` paints on the 24-unit grid, in 1x and 2x.
QIcon drawn(int size, const std::function<void(QPainter&)>& draw) {
    return bothScales([&](qreal dpr) { return render(size, dpr, draw); });
}

// A filled triangle with its corners on the 24-unit grid.
void fillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& color) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    // fillPath() takes the colour directly, so the painter's pen and brush play no part and stay
    // unchanged.
    p.fillPath(path, color);
}

}  // namespace

void paintCross(QPainter& p, const QRectF& box, const QColor& color, qreal width) {
    // The round caps reach half the width past the corners of the box, one unit for a width of 2.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

QPixmap closePixmap(const QColor& color, int size, qreal devicePixelRatio) {
    return render(size, devicePixelRatio,
                  [&](QPainter& p) { paintCross(p, QRectF(6, 6, 12, 12), color, 2.0); });
}

QIcon close(const QColor& color, int size) {
    return bothScales([&](qreal dpr) { return closePixmap(color, size, dpr); });
}

QPixmap arrowDownPixmap(const QColor& color, int size, qreal devicePixelRatio) {
    return render(size, devicePixelRatio, [&](QPainter& p) {
        fillTriangle(p, QPointF(7, 10), QPointF(17, 10), QPointF(12, 15), color);
    });
}

QIcon arrowDown(const QColor& color, int size) {
    return bothScales([&](qreal dpr) { return arrowDownPixmap(color, size, dpr); });
}

QIcon eye(const QColor& color, int size, bool crossed) {
    return drawn(size, [&](QPainter& p) {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath lid;
        // A quadratic curve rises half as far as its control point. The points at y = 2 and y = 22
        // lie 10 from the middle line, so the lids reach y = 7 and y = 17.
        lid.moveTo(2, 12);
        lid.quadTo(12, 2, 22, 12);
        lid.quadTo(12, 22, 2, 12);
        p.drawPath(lid);
        // Set after the lid is drawn, which keeps the lid an outline while the pupil is filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
        if (crossed) {
            // A white gap under the stroke keeps it readable over the eye.
            p.setPen(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
            p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        }
    });
}

QIcon play(const QColor& color, int size) {
    return drawn(size, [&](QPainter& p) {
        fillTriangle(p, QPointF(8, 5), QPointF(19, 12), QPointF(8, 19), color);
    });
}

QIcon pause(const QColor& color, int size) {
    return drawn(size, [&](QPainter& p) {
        // The bars cover 7 to 10.5 and 13.5 to 17, which is symmetric about the middle at 12.
        p.fillRect(QRectF(7, 5, 3.5, 14), color);
        p.fillRect(QRectF(13.5, 5, 3.5, 14), color);
    });
}

QIcon speaker(const QColor& color, int size, bool muted) {
    return drawn(size, [&](QPainter& p) {
        QPainterPath body;
        body.moveTo(4, 9);
        body.lineTo(8, 9);
        body.lineTo(13, 4.5);
        body.lineTo(13, 19.5);
        body.lineTo(8, 15);
        body.lineTo(4, 15);
        body.closeSubpath();
        p.fillPath(body, color);
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        if (muted) {
            p.drawLine(QPointF(16, 9.5), QPointF(21, 14.5));
            p.drawLine(QPointF(21, 9.5), QPointF(16, 14.5));
        } else {
            // Both waves run from 60 degrees below three o'clock to 60 above it, in sixteenths of
            // a degree. Their right edges lie at x = 17 and x = 20, clear of the body, which ends
            // at 13.
            p.drawArc(QRectF(11, 8, 6, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(10, 5, 10, 14), -60 * 16, 120 * 16);
        }
    });
}

void paintEyeBadge(QPainter* p, const QRect& r) {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 115));
    p->drawEllipse(r);
    // Taken from the QRectF because QRect's own centre is rounded to whole pixels: 24 wide from 0
    // gives 12 here and 11 there.
    const QPointF c = QRectF(r).center();
    const qreal w = r.width() * 0.32;
    const qreal h = r.height() * 0.2;
    QPainterPath eye;
    eye.moveTo(c.x() - w, c.y());
    // The control point lies 2h away so that the lid itself rises by h. In a 40-pixel square, w is
    // 12.8, h is 8 and the pupil's radius is 6.
    eye.quadTo(c.x(), c.y() - 2 * h, c.x() + w, c.y());
    eye.quadTo(c.x(), c.y() + 2 * h, c.x() - w, c.y());
    p->setPen(QPen(Qt::white, 1.8));
    p->setBrush(Qt::NoBrush);
    p->drawPath(eye);
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawEllipse(c, h * 0.75, h * 0.75);
}

void paintCardCheck(QPainter* p, const QRect& r, bool checked) {
    const QRectF box = QRectF(r).adjusted(3, 3, -3, -3);
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(ui::accent());
        p->drawRoundedRect(box, 4, 4);
        p->setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        // The width scales both axes of the tick, so the rectangle is expected to be square. A
        // side of 24 gives a box of 18 and a tick starting at (3.96, 9.36) within it.
        const qreal s = box.width();
        p->drawPolyline(QList<QPointF>{o + QPointF(s * 0.22, s * 0.52),
                                       o + QPointF(s * 0.43, s * 0.72),
                                       o + QPointF(s * 0.78, s * 0.3)});
    } else {
        p->setPen(QPen(QColor(0x78, 0x90, 0x9C), 1.6));
        p->setBrush(QColor(255, 255, 255, 230));
        p->drawRoundedRect(box, 4, 4);
    }
}

void paintFolder(QPainter* p, const QRect& r) {
    // The insets and the 8 units above the front are fixed, so the rectangle must be more than 24
    // high for the front to have any height. At 44 by 44 the folder is 32 by 28 and its front 20
    // high.
    const QRectF b = QRectF(r).adjusted(6, 8, -6, -8);
    QPainterPath folder;
    folder.moveTo(b.left(), b.top() + 2);
    folder.lineTo(b.left() + b.width() * 0.38, b.top() + 2);
    folder.lineTo(b.left() + b.width() * 0.48, b.top() + 5);
    folder.lineTo(b.right(), b.top() + 5);
    folder.lineTo(b.right(), b.bottom());
    folder.lineTo(b.left(), b.bottom());
    folder.closeSubpath();
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x60, 0x7D, 0x8B));
    p->drawPath(folder);
    p->setBrush(QColor(0x90, 0xA4, 0xAE));
    p->drawRect(QRectF(b.left(), b.top() + 8, b.width(), b.height() - 8));
}

void paintListCheck(QPainter* p, const QRectF& box, bool checked) {
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(ui::accent());
        p->drawRoundedRect(box, 2, 2);
        QPainterPath tick;
        // Width and height are scaled separately here, so the tick follows a box that is not
        // square.
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.30);
        p->setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    } else {
        p->setPen(QPen(QColor(0x75, 0x75, 0x75), 2.0));
        p->setBrush(Qt::NoBrush);
        // With a pen 2 wide and an inset of 0.5, the outline reaches half a unit outside the box;
        // a caller that clips to the box would cut it.
        p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

QPixmap roundPicture(const QString& resource, int size) {
    // A PNG is read by Qt itself, by name: left to find the format, the reader first
    // asks every image plug-in whether it reads the file and so loads them all, with
    // their libraries (the home page's avatar is read before the window first paints).
    QImageReader reader(resource, QFileInfo(resource).suffix().toLatin1().toLower());
    // The suffix is lowercased above, so "A.PNG" takes this path too. For other suffixes the
    // format is a hint and detection stays on.
    if (reader.format() == "png") reader.setAutoDetectImageFormat(false);
    // A failed read gives a null image; drawing it paints nothing, and the result is a fully
    // transparent pixmap.
    const QPixmap source = QPixmap::fromImage(reader.read());
    QPixmap out(size * 2, size * 2);
    // Set before the painter starts, unlike in render(), so the code below works in logical units:
    // size 40 has 80 by 80 pixels but is painted from 0 to 40.
    out.setDevicePixelRatio(2.0);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(clip);
    // Stretches the whole picture to the square, so its proportions are kept just for a square
    // source.
    p.drawPixmap(QRect(0, 0, size, size), source);
    return out;
}

// The header icons are drawn on a 48-unit grid: half of it is the renderer's 24.
QIcon bin() {
    return drawn(48, [](QPainter& p) {
        p.scale(0.5, 0.5);
        p.setPen(QPen(QColor(0x45, 0x5A, 0x64), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(10, 13), QPointF(38, 13));
        p.drawLine(QPointF(19, 13), QPointF(20, 8));
        p.drawLine(QPointF(20, 8), QPointF(28, 8));
        p.drawLine(QPointF(28, 8), QPointF(29, 13));
        QPainterPath outline;
        // The outline is left open at the top, under the lid line, and narrows from 22 units to 17
        // at the bottom.
        outline.moveTo(13, 17);
        outline.lineTo(15.5, 40);
        outline.lineTo(32.5, 40);
        outline.lineTo(35, 17);
        p.drawPath(outline);
        p.drawLine(QPointF(21, 22), QPointF(21.5, 34));
        p.drawLine(QPointF(27, 22), QPointF(26.5, 34));
    });
}

QIcon cog() {
    return drawn(48, [](QPainter& p) {
        p.scale(0.5, 0.5);
        // Moves the origin to the centre of the grid, so that each rotation below turns a tooth
        // around the middle of the cog.
        p.translate(24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x45, 0x5A, 0x64));
        for (int i = 0; i < 8; ++i) {
            // Each tooth reaches from 9 to 19 units from the centre. The disc of radius 13.5
            // painted afterwards covers the inner part and leaves 5.5 showing.
            p.drawRoundedRect(QRectF(-4, -19, 8, 10), 1.5, 1.5);
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 13.5, 13.5);
        // The hole is painted white and not cut out, so it stays white on a coloured background.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 0), 6, 6);
    });
}

QIcon plus() {
    return drawn(48, [](QPainter& p) {
        p.scale(0.5, 0.5);
        // White on transparent, so it needs a darker surface behind it. The round caps add 2.25 to
        // each end, and the arms span 9.75 to 38.25.
        p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 12), QPointF(24, 36));
        p.drawLine(QPointF(12, 24), QPointF(36, 24));
    });
}

}  // namespace icons
