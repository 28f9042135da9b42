#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>

class BasicGridCell;

// The grid of material cards: cards 300 high and at most 240 wide, 5 apart between
// columns and 4 between rows, as many columns as fit. Only visible cards are drawn,
// so a group of any size costs no more than a screenful. The whole title of the card
// under the mouse shows as a tooltip after 500 ms. The cards are drawn again at the
// turn of each minute of the clock, so the state of their video addresses ("链接有效至
// 14:05", "链接已过期") stays current: one timer for the view, none per card.
//
// Keyboard: the arrows move between cards, Space ticks the current card, Return, Enter
// or the menu key opens its menu.
class MaterialGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 500;

    explicit MaterialGridView(QWidget* parent = nullptr);

    BasicGridCell* cell() const { return m_cell; }
    int columnCount() const { return m_columns; }
    // The card of a row, in viewport coordinates.
    QRect cardRect(int row) const;
    // The shown text when the group is empty.
    void setEmptyText(const QString& text);
    QString emptyText() const { return m_emptyText; }

signals:
    void partClicked(int row, int part);  // BasicGridCell::Part
    void menuRequested(int row, const QPoint& globalPos);
    void titleTooltipShown(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateGrid();
    void showTitleTooltip();
    void scheduleMinuteRepaint();

    BasicGridCell* m_cell;
    int m_columns = 1;
    QString m_emptyText;
    QTimer m_tooltipTimer;
    QTimer m_minuteTimer;
    int m_tooltipRow = -1;
    QPoint m_tooltipPos;
};
