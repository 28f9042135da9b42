#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "core/store/Objects.h"

// The card of one material in the grid: a bordered box with rounded corners holding
// the cover, the title on one line cut with an ellipsis, under it a small grey line
// with the state of the video address ("链接有效至 14:05"; "链接已过期" in red; nothing
// when the address names no expiry), on the right of that line the state of the video
// file ("已下载 12.3 MB"; "文件已删除" in red; nothing when never downloaded or not known
// yet), and the blue "详情" button,
// with an eye icon (preview the cover) top left, the selection checkbox top right
// and a folder icon (download or open the video) bottom right. A thin line runs
// under each card. The card is painted; presses on its parts are reported through
// `partClicked`.
class BasicGridCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCellHeight = 300;
    static constexpr int kMaxCellWidth = 240;
    static constexpr int kRowSpacing = 4;
    static constexpr int kColumnSpacing = 5;
    static constexpr int kCoverHeight = 200;
    static constexpr int kDetailsWidth = 100;

    // Group: the name of the material's group, a blue link over the bottom left of the
    // cover, drawn only while the grid lists search hits (MaterialListModel::GroupNameRole).
    enum class Part { None, Card, Cover, Eye, Check, Title, Details, Folder, Group };
    Q_ENUM(Part)

    using QStyledItemDelegate::QStyledItemDelegate;

    // The card inside an item's cell of the grid (the spacing lies right and below).
    static QRect cardRect(const QRect& item);
    // Where a part of the card lies, for the card at `card`.
    static QRect partRect(Part part, const QRect& card);
    // Where the line with the state of the video address (left) and of the video file
    // (right) lies, for the card at `card`.
    static QRect addressStateRect(const QRect& card);
    // Where the group name `name` lies, for the card at `card` (empty for no name).
    static QRect groupRect(const QRect& card, const QString& name);
    // The part under a point of an item's cell; `groupName` is the card's group name
    // when it shows one.
    static Part partAt(const QPoint& pos, const QRect& item, const QString& groupName = {});

    void setItemSize(const QSize& size) { m_itemSize = size; }
    QSize itemSize() const { return m_itemSize; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // A press and release on the same part of one card.
    void partClicked(int row, BasicGridCell::Part part);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QSize m_itemSize{kMaxCellWidth + kColumnSpacing, kCellHeight + kRowSpacing};
    QPersistentModelIndex m_pressedIndex;
    Part m_pressedPart = Part::None;
};
