/*
 * Shows a list of rows in which one is ticked, with a button that reports the ticked row. The
 * delegate paints each row and turns a click anywhere on it into a change of the item's check
 * state; the list widget announces that change to itemChanged(), which calls choose() or puts the
 * tick back. choose() brings the items, the isCheck flags and chosen_ into line, with syncing_
 * muting the signals it causes itself. The rows are shared with whoever passed them in, so the
 * flags are visible there too.
 */
#include "gui/kit/CheckListView.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"

namespace {

constexpr int kRowHeight = 52;
constexpr int kSidePadding = 16;
constexpr int kBox = 18;

// Used for painting and by checkBoxRect(), so both agree. QRect::right() is the last pixel inside,
// hence the + 1. A row of 400 by 52 at (0, 0) gives x = 399 + 1 - 16 - 18 = 366 and y = 25 - 9 + 1
// = 17, which leaves 16 pixels to the right and 17 above and below.
QRect checkRectIn(const QRect& row) {
    return QRect(row.right() + 1 - kSidePadding - kBox, row.center().y() - kBox / 2 + 1, kBox,
                 kBox);
}

// Paints a row as its title on the left, a check box at the right end and a divider at
// the bottom; a release anywhere on the row toggles its check box.
class CheckRowDelegate : public QStyledItemDelegate {
public:
    // Holds the view's own pointers and not copies of what they point to, so a painter set later
    // takes effect without a new delegate.
    CheckRowDelegate(std::shared_ptr<QList<BasicClass>> rows,
                     std::shared_ptr<CheckListView::RowPainter> rowPainter, QObject* parent)
        : QStyledItemDelegate(parent), rows_(std::move(rows)), rowPainter_(std::move(rowPainter)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (option.state & QStyle::State_MouseOver) painter->fillRect(row, QColor(0, 0, 0, 10));

        const QRect box = checkRectIn(row);
        QFont font = option.font;
        font.setPixelSize(16);
        painter->setFont(font);
        painter->setPen(QColor(0x21, 0x21, 0x21));
        // Leaves the side padding before the text and again before the box: in a row 400 wide the
        // text gets 366 - 16 - 0 - 16 = 334 pixels.
        const QRect textRect(row.left() + kSidePadding, row.top(),
                             box.left() - kSidePadding - row.left() - kSidePadding, row.height());
        // An empty painter function means the plain title. The index is checked because the shared
        // list can differ in length from the items made from it.
        if (*rowPainter_ && index.row() < rows_->size()) {
            (*rowPainter_)(painter, textRect, rows_->at(index.row()), option.font);
        } else {
            const QString title = QFontMetrics(font).elidedText(
                index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, title);
        }

        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        icons::paintListCheck(painter, QRectF(box).adjusted(1, 1, -1, -1), checked);

        // Without antialiasing the divider stays a sharp line on the row's last pixel line, inside
        // the row's own rectangle.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                          QColor(0xE0, 0xE0, 0xE0));
        painter->restore();
    }

    // The base class toggles on a click inside its own check indicator, which is not where this
    // delegate paints the box, so left-button events are handled here for the whole row. Press and
    // double click are consumed without effect and the release toggles. A double click thus
    // toggles twice, and itemChanged() undoes the second, unticking change.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton ||
                !option.rect.contains(mouse->position().toPoint()))
                return false;
            if (type == QEvent::MouseButtonRelease) {
                const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
            return true;
        }
        // Keys (space, select) toggle as in any checkable list.
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::shared_ptr<QList<BasicClass>> rows_;
    std::shared_ptr<CheckListView::RowPainter> rowPainter_;
};

}  // namespace

CheckListView::CheckListView(std::shared_ptr<QList<BasicClass>> rows,
                             std::function<void(const BasicClass&, int)> onChoose, QWidget* parent,
                             const QString& buttonLabel)
    : QWidget(parent), rows_(std::move(rows)), onChoose_(std::move(onChoose)) {
    // Later code dereferences rows_ without a test, so a null list becomes an empty one. This has
    // to happen before the delegate takes its copy of the pointer.
    if (!rows_) rows_ = std::make_shared<QList<BasicClass>>();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("checkList"));
    // The view does not take ownership of a delegate; having list_ as parent is what gets it
    // deleted.
    list_->setItemDelegate(new CheckRowDelegate(rows_, rowPainter_, list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Makes the viewport repaint as the pointer enters and leaves, which the highlight in paint()
    // depends on.
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: #FFFFFF; border: none; }"));
    for (const BasicClass& row : *rows_) {
        auto* item = new QListWidgetItem(row.title, list_);
        // The checkable flag is what lets the base delegate toggle by keyboard. The rows' incoming
        // isCheck values are not read; choose(0) overwrites them.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list_, 1);

    chooseButton_ = new MaterialButtonEx(
        buttonLabel, [this] { choosePressed(); }, false, std::nullopt, this);
    chooseButton_->setObjectName(QStringLiteral("chooseButton"));
    layout->addWidget(chooseButton_);

    // The first row starts as the chosen one.
    if (!rows_->isEmpty()) choose(0);
    // Connected last, so filling the list does not run the slot.
    connect(list_, &QListWidget::itemChanged, this, &CheckListView::itemChanged);
}

int CheckListView::chosenIndex() const {
    return chosen_;
}

QListWidget* CheckListView::list() const {
    return list_;
}

// Replaces the function inside the shared pointer, which the delegate reads at each paint. An
// empty function brings the plain titles back.
void CheckListView::setRowPainter(RowPainter painter) {
    *rowPainter_ = std::move(painter);
    list_->viewport()->update();
}

// The rectangle is in viewport coordinates; a row that does not exist gives a null one.
QRect CheckListView::checkBoxRect(int row) const {
    QListWidgetItem* item = list_->item(row);
    return item ? checkRectIn(list_->visualItemRect(item)) : QRect();
}

void CheckListView::itemChanged(QListWidgetItem* item) {
    // setCheckState() emits itemChanged at once, so the changes made by choose() and by the branch
    // below come back here and must be ignored.
    if (syncing_) return;
    const int index = list_->row(item);
    if (index < 0 || index >= rows_->size()) return;
    if (item->checkState() == Qt::Checked) {
        choose(index);
    } else if (index == chosen_) {
        // Unticking the ticked row changes nothing: one row always stays ticked.
        syncing_ = true;
        item->setCheckState(Qt::Checked);
        syncing_ = false;
    }
}

// Expects an index within rows_; another value would leave every row unticked. chosen_ changes
// last, which makes the muting essential: going from row 0 to row 2 unticks row 0 while chosen_ is
// still 0, and itemChanged() would otherwise tick it again.
void CheckListView::choose(int index) {
    syncing_ = true;
    for (int i = 0; i < rows_->size(); ++i) {
        (*rows_)[i].isCheck = (i == index);
        if (QListWidgetItem* item = list_->item(i))
            item->setCheckState(i == index ? Qt::Checked : Qt::Unchecked);
    }
    syncing_ = false;
    chosen_ = index;
}

void CheckListView::choosePressed() {
    // The button does nothing with an empty list or without a callback. The upper bound also
    // covers a shared list that has become shorter since the choice.
    if (chosen_ < 0 || chosen_ >= rows_->size() || !onChoose_) return;
    // Copies, so the callback may close (and so delete) this view.
    const BasicClass row = rows_->at(chosen_);
    const int index = chosen_;
    const auto callback = onChoose_;
    callback(row, index);
}
