#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Small line icons drawn with QPainter (no image files). `size` is the logical edge
// length of the square icon; the icons carry 1x and 2x renderings.
namespace icons {

// A cross of two diagonal strokes.
QIcon close(const QColor& color, int size);
QPixmap closePixmap(const QColor& color, int size, qreal devicePixelRatio = 1.0);

// A filled triangle pointing down (the drop-down marker).
QIcon arrowDown(const QColor& color, int size);
QPixmap arrowDownPixmap(const QColor& color, int size, qreal devicePixelRatio = 1.0);

// An image resource drawn in a circle of `size` (rendered at 2x for sharp edges on
// dense screens).
QPixmap roundPicture(const QString& resource, int size);

}  // namespace icons
