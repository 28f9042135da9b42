#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class ClientActivityState;
class ClientGridCell;
class QGridLayout;
class QLabel;
class QScrollArea;

// The clients page: the heading and a grid of the clients for other systems, three
// per row, each with its picture, name and "详情" menu. A window too narrow for three
// gets smaller side margins and fewer cells per row rather than a sideways scroll.
class ClientActivity : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 10;

    explicit ClientActivity(QWidget* parent = nullptr);

    ClientActivityState* state() const { return m_state; }
    QLabel* heading() const { return m_heading; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The cells in list order.
    const QList<ClientGridCell*>& cells() const { return m_cells; }
    // Cells per row at the current width (three when they fit).
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showClients();
    void placeCells();

    ClientActivityState* m_state = nullptr;
    QLabel* m_heading = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QList<ClientGridCell*> m_cells;
    QPointer<QWidget> m_menuAnchor;  // the menu an entry was last chosen from
    int m_columns = kColumns;
};
