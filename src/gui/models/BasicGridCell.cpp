/*
 * Paints one material as a card and turns mouse clicks on its parts into a signal. The static
 * rectangle functions hold the whole geometry; paint and partAt both use them, so a part is hit
 * exactly where it is drawn, and a change of layout belongs there. paint reads the material and
 * its extra texts from a MaterialListModel. editorEvent remembers the part under a press and emits
 * partClicked when the release falls on the same part of the same item.
 */
#include "gui/models/BasicGridCell.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "gui/kit/icons.h"
#include "gui/kit/ui.h"
#include "gui/models/TaskModels.h"
#include "gui/models/coverArt.h"

// Takes the spacing off the right and bottom: the default cell of 245 × 304 holds a card of 240 ×
// 300. A cell smaller than the spacing gives an empty card instead of a negative size.
QRect BasicGridCell::cardRect(const QRect& item) {
    return QRect(item.left(), item.top(), std::max(0, item.width() - kColumnSpacing),
                 std::max(0, item.height() - kRowSpacing));
}

// QRect::right() and bottom() name the last pixel inside, hence the + 1 wherever a part is placed
// from those edges. For a card 240 wide at x = 0, right() is 239 and the check starts at 239 - 8 -
// 30 + 1 = 202; it ends at 231, which leaves 8 pixels free.
QRect BasicGridCell::partRect(Part part, const QRect& c) {
    switch (part) {
        case Part::Cover:
            return QRect(c.left() + 1, c.top() + 1, c.width() - 2, kCoverHeight);
        case Part::Eye:
            return QRect(c.left() + 8, c.top() + 8, 32, 32);
        case Part::Check:
            return QRect(c.right() - 8 - 30 + 1, c.top() + 8, 30, 30);
        case Part::Title:
            return QRect(c.left() + 10, c.top() + kCoverHeight + 5, c.width() - 20, 26);
        case Part::Details:
            return QRect(c.left() + 10, c.bottom() - 10 - 36 + 1, kDetailsWidth, 36);
        case Part::Folder:
            return QRect(c.right() - 10 - 36 + 1, c.bottom() - 10 - 36 + 1, 36, 36);
        case Part::Card:
            return c;
        case Part::Group:  // its width follows the name: groupRect()
        case Part::None:
            break;
    }
    return {};
}

QRect BasicGridCell::addressStateRect(const QRect& c) {
    return QRect(c.left() + 10, c.top() + kCoverHeight + 31, c.width() - 20, 16);
}

namespace {

constexpr int kGroupHeight = 24;
constexpr int kGroupPadding = 8;

QFont groupFont() {
    QFont f;
    f.setPixelSize(13);
    f.setUnderline(true);
    return f;
}

}  // namespace

// The box is as wide as the name plus padding on both sides and 2 spare pixels, but stays 8 pixels
// clear of the cover's sides. With a card 240 wide the cover has 238 and the box at most 222; a
// longer name is elided when painted. The width depends on groupFont, so measuring and painting
// must share that font.
QRect BasicGridCell::groupRect(const QRect& c, const QString& name) {
    if (name.isEmpty()) return {};
    const QRect cover = partRect(Part::Cover, c);
    const int widest = std::max(0, cover.width() - 16);
    const int width =
        std::min(widest, QFontMetrics(groupFont()).horizontalAdvance(name) + 2 * kGroupPadding + 2);
    return QRect(cover.left() + 8, cover.bottom() - 8 - kGroupHeight + 1, width, kGroupHeight);
}

// Points in the spacing around the card give None, and points on the card outside its parts give
// Card. An empty group name has an empty rectangle, which contains no point, so Group is then not
// returned.
BasicGridCell::Part BasicGridCell::partAt(const QPoint& pos, const QRect& item,
                                          const QString& groupName) {
    const QRect card = cardRect(item);
    if (!card.contains(pos)) return Part::None;
    if (groupRect(card, groupName).contains(pos)) return Part::Group;
    // The icons lie over the cover: test them first.
    for (Part part : {Part::Eye, Part::Check, Part::Folder, Part::Details, Part::Title}) {
        if (partRect(part, card).contains(pos)) return part;
    }
    if (partRect(Part::Cover, card).contains(pos)) return Part::Cover;
    return Part::Card;
}

QSize BasicGridCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return m_itemSize;
}

void BasicGridCell::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The index must come straight from a MaterialListModel; with a proxy model in between the
    // cast gives null and the cell stays blank.
    const auto* model = qobject_cast<const MaterialListModel*>(index.model());
    if (!model || index.row() >= model->rowCount()) return;
    const MaterialObject& m = model->material(index.row());
    const QRect card = cardRect(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    QPainterPath box;
    // The half-pixel inset centres the 1-pixel border on whole pixels, so its straight edges stay
    // sharp with antialiasing.
    box.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->fillPath(box, Qt::white);

    // The cover fills the top, clipped to the rounded box.
    const QRect cover = partRect(Part::Cover, card);
    // Covers are asked for in device pixels, so they stay sharp on dense screens.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const coverArt::Art art = coverArt::forMaterial(m.imageUrl, cover.size() * dpr);
    // The inner save and restore confine the clip to the cover; the border drawn later would
    // otherwise lose its outer half.
    p->save();
    p->setClipPath(box);
    p->drawImage(cover, art.image);
    p->restore();

    // Focus reached by the keyboard draws the border in the accent colour.
    const bool focused = (option.state & QStyle::State_HasFocus) &&
                         (option.state & QStyle::State_KeyboardFocusChange);
    p->setPen(focused ? QPen(ui::accent(), 2) : QPen(QColor(0xDD, 0xE2, 0xE6), 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(box);

    QFont f = option.font;
    f.setPixelSize(15);
    p->setFont(f);
    p->setPen(QColor(0x21, 0x21, 0x21));
    const QRect title = partRect(Part::Title, card);
    p->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(f).elidedText(m.name, Qt::ElideRight, title.width()));

    // A secondary line under the title: the state of the video address on the left and
    // the state of the video file on the right. The file's text keeps its width; the
    // address's text is cut first.
    const QString state = index.data(MaterialListModel::AddressStateRole).toString();
    const QString file = index.data(MaterialListModel::FileStateRole).toString();
    if (!state.isEmpty() || !file.isEmpty()) {
        QFont sf = option.font;
        sf.setPixelSize(12);
        p->setFont(sf);
        const QFontMetrics metrics(sf);
        QRect line = addressStateRect(card);
        if (!file.isEmpty()) {
            const bool missing = index.data(MaterialListModel::FileMissingRole).toBool();
            p->setPen(missing ? QColor(0xE5, 0x39, 0x35) : QColor(0x75, 0x75, 0x75));
            const QString shown = metrics.elidedText(file, Qt::ElideRight, line.width());
            p->drawText(line, Qt::AlignVCenter | Qt::AlignRight, shown);
            constexpr int kGap = 8;
            line.setRight(line.right() - metrics.horizontalAdvance(shown) - kGap);
        }
        // A file text that fills the line leaves a negative width, and the address state is then
        // left out.
        if (!state.isEmpty() && line.width() > 0) {
            const bool expired = index.data(MaterialListModel::AddressExpiredRole).toBool();
            p->setPen(expired ? QColor(0xE5, 0x39, 0x35) : QColor(0x75, 0x75, 0x75));
            // Beside the file's text the middle is cut, so the time stays ("链接…14:05").
            p->drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                        metrics.elidedText(state, file.isEmpty() ? Qt::ElideRight : Qt::ElideMiddle,
                                           line.width()));
        }
    }

    const QRect details = partRect(Part::Details, card);
    p->setPen(Qt::NoPen);
    p->setBrush(ui::accent());
    p->drawRoundedRect(details, 4, 4);
    QFont bf = option.font;
    bf.setPixelSize(16);
    p->setFont(bf);
    p->setPen(Qt::white);
    p->drawText(details, Qt::AlignCenter, QStringLiteral("详情"));

    // The group's name, while the grid lists search hits from every group.
    const QString group = index.data(MaterialListModel::GroupNameRole).toString();
    // Drawn after the cover so that it lies on top of it. Without a group name the rectangle is
    // empty and the block is skipped.
    if (const QRect link = groupRect(card, group); !link.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255, 235));
        p->drawRoundedRect(link, 4, 4);
        const QFont gf = groupFont();
        p->setFont(gf);
        p->setPen(ui::accent());
        const QRect text = link.adjusted(kGroupPadding, 0, -kGroupPadding, 0);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(gf).elidedText(group, Qt::ElideRight, text.width()));
    }

    icons::paintEyeBadge(p, partRect(Part::Eye, card));
    icons::paintCardCheck(p, partRect(Part::Check, card), m.isCheck);
    icons::paintFolder(p, partRect(Part::Folder, card));

    // The line under the card.
    p->setPen(QPen(QColor(0xE6, 0xE9, 0xEC), 1));
    // In the middle of the spacing below the card: with the card's bottom at 299 the line lies at
    // 301, outside the card but inside the item's cell.
    const int y = card.bottom() + kRowSpacing / 2;
    p->drawLine(card.left() + 8, y, card.right() - 8, y);
    p->restore();
}

// A press only records the item and part; the release decides. A double click replaces the second
// press in Qt's event order, so it is recorded like one, and a quick second click on a part is
// reported too. Returning false leaves the event to the view's normal handling.
bool BasicGridCell::editorEvent(QEvent* event, QAbstractItemModel*,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Part part = partAt(mouse->position().toPoint(), option.rect,
                             index.data(MaterialListModel::GroupNameRole).toString());
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_pressedIndex = index;
        m_pressedPart = part;
        return false;  // the view still moves its current index
    }
    // Compared before the record is cleared below. The persistent index follows its row when the
    // model moves it and turns invalid when the row is removed, so a release then does not match
    // another material.
    const bool same = m_pressedIndex == index && m_pressedPart == part;
    m_pressedIndex = QPersistentModelIndex();
    m_pressedPart = Part::None;
    // The card's background and the cover have no click of their own, so partClicked is not
    // emitted for them.
    if (!same || part == Part::None || part == Part::Card || part == Part::Cover) return false;
    emit partClicked(index.row(), part);
    return true;
}
