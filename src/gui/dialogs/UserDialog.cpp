/*
 * Shows the logged-in account, lists its clients and offers the logout. The constructor builds the
 * layout from top to bottom and then asks Sessions for the clients; the answer arrives in
 * showClients(), which swaps the status line for the scrolling list or leaves a message in it.
 * Both requests to Sessions use the account name read at construction. The dialog deletes itself
 * on closing, so their callbacks hold a QPointer and do nothing once it is gone.
 */
#include "gui/dialogs/UserDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/flows/sessions.h"
#include "gui/kit/ClientRow.h"
#include "gui/kit/ListRow.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/ui.h"

namespace {

constexpr int kWidth = 500;
constexpr double kHeightShare = 0.6;
constexpr int kMargin = 10;  // inside the white box, as in the other list dialogs

BasicClass row(const QString& title, const QString& value) {
    BasicClass r;
    r.title = title;
    r.value = value;
    r.isCheck = false;
    return r;
}

}  // namespace

// The order of the statements is the order on screen, because addRow() appends to the layout
// installed here. That layout must therefore exist before the first addRow().
UserDialog::UserDialog() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("userDialog"));
    m_account = Sessions::instance().username();
    m_infoRows = {row(QStringLiteral("账号"), m_account)};
    m_actionRows = {row(QStringLiteral("退出账号"), QString())};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);
    auto* title = TitleCloseView::rejecting(this, QStringLiteral("账号信息"), this);
    m_close = title->closeButton();
    layout->addWidget(title);
    layout->addWidget(ListRow::band(this));
    // The views are appended in step with the rows, so infoRow(i) is the button for infoRows()[i];
    // the action rows below follow the same rule.
    for (const BasicClass& r : m_infoRows) m_infoViews << addRow(r, false);
    layout->addWidget(ListRow::band(this));

    // The account's clients.
    auto* heading = ui::plainLabel(QStringLiteral("已登录的客户端"), this);
    heading->setObjectName(QStringLiteral("clientHeading"));
    heading->setContentsMargins(ClientRow::kSide, 8, ClientRow::kSide, 0);
    heading->setStyleSheet(QStringLiteral("QLabel { color: #757575; font-size: 13px; }"));
    layout->addWidget(heading);
    m_clientState = ui::plainLabel(QStringLiteral("加载中..."), this);
    m_clientState->setObjectName(QStringLiteral("clientState"));
    m_clientState->setContentsMargins(ClientRow::kSide, 8, ClientRow::kSide, 8);
    m_clientState->setWordWrap(true);
    m_clientState->setStyleSheet(QStringLiteral("QLabel { color: #757575; font-size: 14px; }"));
    layout->addWidget(m_clientState);
    m_clientArea = new QScrollArea(this);
    m_clientArea->setObjectName(QStringLiteral("clientArea"));
    m_clientArea->setFrameShape(QFrame::NoFrame);
    m_clientArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_clientArea->setWidgetResizable(true);
    m_clientBox = new QWidget(m_clientArea);
    auto* rows = new QVBoxLayout(m_clientBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Keeps the client rows at the top of the area. showClients() inserts them in front of this
    // stretch.
    rows->addStretch(1);
    m_clientArea->setWidget(m_clientBox);
    // The viewport and the widget inside it each paint their own background, so both need the
    // white palette and the automatic fill.
    for (QWidget* white : {static_cast<QWidget*>(m_clientArea->viewport()), m_clientBox}) {
        QPalette palette = white->palette();
        palette.setColor(QPalette::Window, Qt::white);
        white->setPalette(palette);
        white->setAutoFillBackground(true);
    }
    // Stays hidden until there are rows to show; until then the status line stands in its place.
    m_clientArea->hide();
    layout->addWidget(m_clientArea, 1);
    layout->addWidget(ListRow::band(this));

    for (const BasicClass& r : m_actionRows) m_actionViews << addRow(r, true);
    // first() needs a non-empty list, which holds because m_actionRows was given its one row
    // above.
    connect(m_actionViews.first(), &QAbstractButton::clicked, this, &UserDialog::logout);
    // Comes last because the answer uses the status line, the area and the box, which must all
    // exist by then.
    loadClients();
}

QList<ClientRow*> UserDialog::clientRows() const {
    // Empty until showClients() has added rows, and also after a failed or empty listing.
    return m_clientBox->findChildren<ClientRow*>();
}

void UserDialog::loadClients() {
    QPointer<UserDialog> self(this);
    Sessions::instance().listClients(
        m_account, [self](const QList<BasicClass>& clients, const QString& failure) {
            if (self) self->showClients(clients, failure);
        });
}

// The failure is tested first, so an empty list that comes with a failure text is reported as a
// failure and not as an account without clients. Rows from an earlier call are not removed, so
// this counts on running once per dialog.
void UserDialog::showClients(const QList<BasicClass>& clients, const QString& failure) {
    if (!failure.isEmpty()) {
        m_clientState->setText(QStringLiteral("无法加载客户端列表:") + failure);
        return;
    }
    if (clients.isEmpty()) {
        m_clientState->setText(QStringLiteral("没有已登录的客户端"));
        return;
    }
    auto* rows = static_cast<QVBoxLayout*>(m_clientBox->layout());
    int at = 0;
    // Counting up from 0 keeps the listing's order and leaves the stretch last: three clients take
    // places 0, 1 and 2, and the stretch moves to 3.
    for (const BasicClass& client : clients)
        rows->insertWidget(at++, new ClientRow(client, m_clientBox));
    m_clientState->hide();
    m_clientArea->show();
}

QAbstractButton* UserDialog::addRow(const BasicClass& r, bool acts) {
    auto* view = new ListRow(r, acts, this);
    view->setObjectName(acts ? QStringLiteral("actionRow") : QStringLiteral("infoRow"));
    layout()->addWidget(view);
    return view;
}

QSize UserDialog::sizeHint() const {
    return SystemUtil::boxSize(kWidth, kHeightShare);
}

UserDialog* UserDialog::show(std::function<void()> onClosed) {
    auto* dialog = new UserDialog();
    // Connected before open(), so no closing is missed. finished() follows accept() as well as
    // reject(), so a logout and the close button both reach the callback.
    if (onClosed) connect(dialog, &QDialog::finished, dialog, [onClosed](int) { onClosed(); });
    dialog->open();
    return dialog;
}

void UserDialog::logout() {
    // A second click while the logout is under way is ignored. The flag is not reset, since the
    // dialog closes when the answer comes.
    if (m_busy) return;
    m_busy = true;
    QPointer<UserDialog> self(this);
    Sessions::instance().logout(m_account, [self] {
        if (self) self->accept();
    });
}
