#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "core/store/Objects.h"

// The row of one task group in the left column: the group's cover as a thumbnail,
// its name on one line cut with an ellipsis, and a chevron. The shade comes from
// getCellColor; a thin line runs under each row.
class BasicListCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kThumbSize = 44;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The shown group keeps its shade; any other row is shaded while the mouse is
    // over it.
    static QColor getCellColor(const TaskObject& group, bool hovered);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the thumbnail and the name are drawn in a row.
    static QRect thumbRect(const QRect& row);
    static QRect nameRect(const QRect& row);
};
