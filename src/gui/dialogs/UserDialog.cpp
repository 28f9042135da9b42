#include "gui/dialogs/UserDialog.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/flows/sessions.h"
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
    for (const BasicClass& r : m_infoRows) m_infoViews << addRow(r, false);
    layout->addWidget(ListRow::band(this));
    for (const BasicClass& r : m_actionRows) m_actionViews << addRow(r, true);
    layout->addStretch(1);
    connect(m_actionViews.first(), &QAbstractButton::clicked, this, &UserDialog::logout);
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
    if (onClosed) connect(dialog, &QDialog::finished, dialog, [onClosed](int) { onClosed(); });
    dialog->open();
    return dialog;
}

void UserDialog::logout() {
    if (m_busy) return;
    m_busy = true;
    QPointer<UserDialog> self(this);
    Sessions::instance().logout(m_account, [self] {
        if (self) self->accept();
    });
}
