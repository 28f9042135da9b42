#include "gui/pages/ClientActivity.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/flows/ClientActivityState.h"
#include "gui/media/qrcode.h"
#include "gui/models/ClientGridCell.h"

namespace {
constexpr int kSideMargin = 100;
constexpr int kNarrowSideMargin = 12;
constexpr int kTopMargin = 6;
constexpr int kBottomGap = 30;
}  // namespace

ClientActivity::ClientActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ClientActivity"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kBottomGap);
    layout->setSpacing(0);

    m_heading = new QLabel(QStringLiteral("支持多个系统客户端,支持账号同步历史云数据"), this);
    m_heading->setObjectName(QStringLiteral("clientsHeading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setStyleSheet(QStringLiteral("QLabel { color: #37474F; font-size: 18px; }"));
    layout->addWidget(m_heading);
    layout->addSpacing(kSpacing);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("clientsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_grid = new QWidget(m_scroll);
    m_grid->setObjectName(QStringLiteral("clientsGrid"));
    m_grid->setAutoFillBackground(false);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(kSpacing);
    m_gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_grid);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_state = new ClientActivityState(this);
    connect(m_state, &ClientActivityState::clientsChanged, this, &ClientActivity::showClients);
    connect(m_state, &ClientActivityState::qrCodeWanted, this,
            [this](const QString& url) { qrcode::showQrcode(this, url, m_menuAnchor); });
    m_state->setDatas();
}

void ClientActivity::showClients() {
    const QList<ClientObject>& clients = m_state->clients();
    // A new reading of the same entries (a download stored a path) is shown in the
    // cells that are there, so the reader keeps the scroll position and the keyboard
    // focus; only a different list makes new cells.
    if (clients.size() == m_cells.size()) {
        for (int i = 0; i < clients.size(); ++i) m_cells[i]->setClient(clients[i]);
        return;
    }
    // The old cells go once control is back in the event loop: the call may come from
    // one of their own menus.
    for (ClientGridCell* cell : std::as_const(m_cells)) {
        m_gridLayout->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_cells.clear();

    QPointer<ClientActivity> self(this);
    for (int i = 0; i < clients.size(); ++i) {
        auto* cell = new ClientGridCell(
            clients[i], i, ClientActivityState::menuAt(i),
            [self](const ClientObject& client, int position, const QString& text, QWidget* anchor) {
                if (!self) return;
                self->m_menuAnchor = anchor;
                self->m_state->onMenu(client, position, text);
            },
            m_grid);
        m_cells << cell;
    }
    placeCells();
}

void ClientActivity::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Three cells per row within the side margins when they fit; otherwise narrow
    // margins and as many cells as fit (at least one).
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    const auto fit = [this, scrollBar](int margin) {
        const int room = width() - 2 * margin - scrollBar;
        return std::clamp((room + kSpacing) / (ClientGridCell::kWidth + kSpacing), 1, kColumns);
    };
    int margin = kSideMargin;
    int columns = fit(margin);
    if (columns < kColumns) {
        margin = kNarrowSideMargin;
        columns = fit(margin);
    }
    layout()->setContentsMargins(margin, kTopMargin, margin, kBottomGap);
    if (columns != m_columns) {
        m_columns = columns;
        placeCells();
    }
}

void ClientActivity::placeCells() {
    for (ClientGridCell* cell : std::as_const(m_cells)) m_gridLayout->removeWidget(cell);
    for (int i = 0; i < m_cells.size(); ++i)
        m_gridLayout->addWidget(m_cells[i], i / m_columns, i % m_columns);
}
