#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Every icon of the application that is drawn with QPainter rather than read from an
// image file. The icons are drawn on a 24-unit grid; `size` is the logical edge length
// of the square icon, and each QIcon carries a 1x and a 2x rendering. The paint...
// functions draw straight into a painter (item delegates, custom buttons).
namespace icons {

// A cross of two diagonal strokes.
QIcon close(const QColor& color, int size);
QPixmap closePixmap(const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The strokes of that cross, corner to corner of `box`, `width` wide with round ends.
void paintCross(QPainter& p, const QRectF& box, const QColor& color, qreal width);

// A filled triangle pointing down (the drop-down marker).
QIcon arrowDown(const QColor& color, int size);
QPixmap arrowDownPixmap(const QColor& color, int size, qreal devicePixelRatio = 1.0);

// An eye outline; `crossed` strikes it through (a password field's hidden text).
QIcon eye(const QColor& color, int size, bool crossed);

// The player's: a triangle pointing right, two upright bars, and a loudspeaker with two
// waves or, `muted`, with a cross.
QIcon play(const QColor& color, int size);
QIcon pause(const QColor& color, int size);
QIcon speaker(const QColor& color, int size, bool muted);

// The marks of a material card: a white eye on a dark disc filling `r` (preview), a
// check box inside `r` (accent with a white tick when `checked`), a folder in `r`.
void paintEyeBadge(QPainter* p, const QRect& r);
void paintCardCheck(QPainter* p, const QRect& r, bool checked);
void paintFolder(QPainter* p, const QRect& r);

// The check box of a list row: filling `box`, accent with a white tick when `checked`,
// else a grey outline.
void paintListCheck(QPainter* p, const QRectF& box, bool checked);

// The home window's header and its add button, 48 units on a side: a waste-bin
// outline and a cog wheel in slate grey, a white plus.
QIcon bin();
QIcon cog();
QIcon plus();

// An image resource drawn in a circle of `size` (rendered at 2x for sharp edges on
// dense screens).
QPixmap roundPicture(const QString& resource, int size);

}  // namespace icons
