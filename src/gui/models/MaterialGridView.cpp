/*
 * Shows a list model as a wrapped grid of equal cells and turns mouse and keyboard input on the
 * cards into signals that carry a row number. The delegate m_cell is asked where the parts of a
 * card lie, while the view works out the cell size in updateGrid and gives it to both the delegate
 * and the grid. Two single-shot timers run beside this: one waits before a title tooltip, the
 * other repaints the viewport after each turn of the minute. The view changes no model data
 * itself; ticking a card or opening its menu is left to whoever receives the signals.
 */
#include "gui/models/MaterialGridView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

#include "core/app/Global.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/TaskModels.h"

MaterialGridView::MaterialGridView(QWidget* parent)
    : QListView(parent), m_cell(new BasicGridCell(this)) {
    setObjectName(QStringLiteral("materialGrid"));
    setItemDelegate(m_cell);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Lets the view measure one item and use that size for the rest, which holds because
    // updateGrid gives all cells the same size.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setMovement(QListView::Static);
    // Nothing is selected, but the current index still moves with the arrow keys, and
    // keyPressEvent works from that index.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the column count never flips with it
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSpacing(0);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, &MaterialGridView::showTitleTooltip);
    // The part travels as an int because the header only forward-declares BasicGridCell, so its
    // nested enum cannot be named in the signal.
    connect(m_cell, &BasicGridCell::partClicked, this,
            [this](int row, BasicGridCell::Part part) { emit partClicked(row, int(part)); });
    m_minuteTimer.setSingleShot(true);
    connect(&m_minuteTimer, &QTimer::timeout, this, [this] {
        // A repaint is enough: the model works out the expiry roles from the clock whenever they
        // are asked for, so no dataChanged is needed.
        viewport()->update();
        scheduleMinuteRepaint();
    });
    scheduleMinuteRepaint();
    // Gives the delegate and the grid a size before the first resize event arrives.
    updateGrid();
}

// Arms the timer for one turn of the minute. It is measured from the clock again after each shot,
// so late shots do not add up to a drift.
void MaterialGridView::scheduleMinuteRepaint() {
    constexpr qint64 kMinuteMs = 60 * 1000;
    // The second modulo keeps the result within 0 to 59999 even for a negative time, where % alone
    // gives a negative remainder. At 45000 ms into the minute the timer runs 15000 + 200 = 15200
    // ms.
    const qint64 intoMinute = ((global::currentTimeMs() % kMinuteMs) + kMinuteMs) % kMinuteMs;
    // A little after the turn, so the drawing reads the new minute.
    m_minuteTimer.start(int(kMinuteMs - intoMinute) + 200);
}

QRect MaterialGridView::cardRect(int row) const {
    // A missing model or a row out of range gives a null rectangle.
    if (!model() || row < 0 || row >= model()->rowCount()) return {};
    return BasicGridCell::cardRect(visualRect(model()->index(row, 0)));
}

void MaterialGridView::setEmptyText(const QString& text) {
    m_emptyText = text;
    viewport()->update();
}

void MaterialGridView::updateGrid() {
    const int width = std::max(1, viewport()->width());
    const int step = BasicGridCell::kMaxCellWidth + BasicGridCell::kColumnSpacing;
    // Rounding up picks the smallest count at which no cell is wider than one step. With a step of
    // 245 and a viewport 1000 wide, 1000 / 245 = 4.08 gives 5 columns, and each cell is 999 / 5 =
    // 199 wide.
    m_columns = std::max(1, int(std::ceil(double(width) / step)));
    // One pixel to spare: the list wraps a row that fills the width exactly.
    const QSize item(std::max(BasicGridCell::kColumnSpacing + 1, (width - 1) / m_columns),
                     BasicGridCell::kCellHeight + BasicGridCell::kRowSpacing);
    // Both resizeEvent and viewportEvent lead here, so an unchanged size stops before it causes
    // another layout. The column count is already stored by then.
    if (item == gridSize()) return;
    // The delegate gets the size first, so it agrees with the grid when setGridSize brings on the
    // new layout.
    m_cell->setItemSize(item);
    setGridSize(item);
}

void MaterialGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGrid();
}

// Returning true for a tooltip event keeps the base view from handing it to the delegate, which
// would otherwise answer with a tooltip of its own.
bool MaterialGridView::viewportEvent(QEvent* event) {
    // Tooltips come from the title hover of this view only.
    if (event->type() == QEvent::ToolTip) return true;
    const bool handled = QListView::viewportEvent(event);
    // The columns follow the viewport's own width, which settles after the view's.
    if (event->type() == QEvent::Resize) updateGrid();
    return handled;
}

void MaterialGridView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const BasicGridCell::Part part =
        index.isValid()
            ? BasicGridCell::partAt(pos, visualRect(index),
                                    index.data(MaterialListModel::GroupNameRole).toString())
            : BasicGridCell::Part::None;
    const bool clickable = part != BasicGridCell::Part::None && part != BasicGridCell::Part::Card &&
                           part != BasicGridCell::Part::Cover;
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (part == BasicGridCell::Part::Title) {
        // The wait starts once, on entering a title. Moving within the same title only updates the
        // position, so the tip opens where the mouse was last seen; going from the title of row 2
        // to that of row 5 hides the tip and starts a new wait.
        if (m_tooltipRow != index.row()) {
            m_tooltipRow = index.row();
            QToolTip::hideText();
            m_tooltipTimer.start();
        }
        m_tooltipPos = event->globalPosition().toPoint();
    } else if (m_tooltipRow != -1) {
        // Reached once on leaving a title, since the row is -1 afterwards; later moves then do not
        // keep calling hideText.
        m_tooltipRow = -1;
        m_tooltipTimer.stop();
        QToolTip::hideText();
    }
}

void MaterialGridView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // Forgetting the row makes a return to the same title start a new wait.
    m_tooltipRow = -1;
    m_tooltipTimer.stop();
}

void MaterialGridView::showTitleTooltip() {
    // The model can change during the wait, so the row is checked again and the title is read now,
    // not when the timer started.
    if (!model() || m_tooltipRow < 0 || m_tooltipRow >= model()->rowCount()) return;
    const QString title = model()->index(m_tooltipRow, 0).data(Qt::DisplayRole).toString();
    if (title.isEmpty()) return;
    // Rich text with the title escaped: the title shows exactly as written.
    QToolTip::showText(
        m_tooltipPos,
        QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(title.toHtmlEscaped()),
        viewport(), cardRect(m_tooltipRow));
    emit titleTooltipShown(m_tooltipRow);
}

void MaterialGridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
            case Qt::Key_Space:
                // A held key acts once. The repeats are still accepted here, so they do not reach
                // the base view either.
                if (!event->isAutoRepeat())
                    emit partClicked(current.row(), int(BasicGridCell::Part::Check));
                event->accept();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Menu: {
                if (!event->isAutoRepeat()) {
                    // There is no mouse position to use, so the menu opens at the top right corner
                    // of the details part of the current card.
                    const QRect details = BasicGridCell::partRect(BasicGridCell::Part::Details,
                                                                  cardRect(current.row()));
                    emit menuRequested(current.row(), viewport()->mapToGlobal(details.topRight()));
                }
                event->accept();
                return;
            }
            default:
                break;
        }
    }
    QListView::keyPressEvent(event);
}

void MaterialGridView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());  // viewport coordinates
    if (!index.isValid()) return;
    // Makes the card current before the signal goes out, so later keys act on the card whose menu
    // was opened.
    setCurrentIndex(index);
    emit menuRequested(index.row(), event->globalPos());
}

void MaterialGridView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // Drawn over the base view's own painting, and only when a model is set and has no rows;
    // without a model the area stays blank.
    if (model() && model()->rowCount() == 0 && !m_emptyText.isEmpty()) {
        QPainter p(viewport());
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(QColor(0x90, 0xA4, 0xAE));
        p.drawText(viewport()->rect().adjusted(24, 24, -24, -24),
                   Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
    }
}
