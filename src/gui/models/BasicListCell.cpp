/*
 * Paints one group as a row of the list. thumbRect and nameRect derive the layout from the row's
 * rectangle, while paint takes the group and the hovered row from a GroupListModel and draws from
 * the back forward: shade, focus ring, thumbnail, name, chevron and bottom line.
 */
#include "gui/models/BasicListCell.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/kit/ui.h"
#include "gui/models/TaskModels.h"
#include "gui/models/coverArt.h"

// isHistory is tested first, so such a row does not change under the mouse. The fallback is white
// at 70 % opacity, which lets the ground behind the list show through.
QColor BasicListCell::getCellColor(const TaskObject& group, bool hovered) {
    if (group.isHistory) return QColor::fromRgba(0xFFD6D6D6u);
    if (hovered) return QColor::fromRgba(0xFFEEEEEEu);
    QColor white(Qt::white);
    white.setAlphaF(0.7f);
    return white;
}

QRect BasicListCell::thumbRect(const QRect& row) {
    return QRect(row.left() + 12, row.top() + (row.height() - kThumbSize) / 2, kThumbSize,
                 kThumbSize);
}

// The name begins 12 pixels after the thumbnail and stops short of the chevron. In a row 240 wide
// at x = 0 the thumbnail ends at 55, so the name covers 68 to 204, and the chevron starts at 217.
// A very narrow row gives width 0.
QRect BasicListCell::nameRect(const QRect& row) {
    const QRect thumb = thumbRect(row);
    return QRect(thumb.right() + 13, row.top(), std::max(0, row.right() - 34 - thumb.right() - 13),
                 row.height());
}

QSize BasicListCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 240, kRowHeight);
}

void BasicListCell::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto* model = qobject_cast<const GroupListModel*>(index.model());
    if (!model || index.row() >= model->rowCount()) return;
    const TaskObject& group = model->group(index.row());
    const QRect row = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(row, getCellColor(group, model->hoverRow() == index.row()));

    // Focus reached by the keyboard: a ring inside the row.
    if ((option.state & QStyle::State_HasFocus) &&
        (option.state & QStyle::State_KeyboardFocusChange)) {
        p->setPen(QPen(ui::accent(), 2));
        p->setBrush(Qt::NoBrush);
        // The inset keeps the 2-pixel pen wholly inside the row, so no trace of the ring falls on
        // neighbouring rows.
        p->drawRect(row.adjusted(1, 1, -2, -2));
    }

    const QRect thumb = thumbRect(row);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const coverArt::Art art = coverArt::forAddress(group.imageUrl, thumb.size() * dpr);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(thumb), 6, 6);
    p->setClipPath(clip);
    p->drawImage(thumb, art.image);
    // Without this the thumbnail's clip would also cut off the name, the chevron and the bottom
    // line.
    p->setClipping(false);

    QFont f = option.font;
    f.setPixelSize(16);
    p->setFont(f);
    p->setPen(QColor(0x21, 0x21, 0x21));
    const QRect name = nameRect(row);
    p->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(f).elidedText(group.name, Qt::ElideRight, name.width()));

    // Chevron.
    const QPointF c(row.right() - 18, row.center().y());
    p->setPen(QPen(QColor(0x90, 0xA4, 0xAE), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->drawPolyline(QList<QPointF>{c + QPointF(-4, -7), c + QPointF(3, 0), c + QPointF(-4, 7)});

    // The line under the row.
    p->setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    p->drawLine(row.bottomLeft(), row.bottomRight());
    p->restore();
}
