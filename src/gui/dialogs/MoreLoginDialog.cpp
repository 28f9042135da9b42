/*
 * Builds the box that asks which client to log out and reports the choice at most once. The
 * entries are copied into a shared list for CheckListView, whose callback closes the dialog and
 * then calls onChoose. Rejecting the dialog does not call onChoose, so a caller that must know
 * about it has to watch the dialog itself.
 */
#include "gui/dialogs/MoreLoginDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "core/flows/sessions.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/ClientRow.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/ui.h"

namespace {

constexpr double kBoxHeightShare = 0.6;
constexpr int kBoxMargin = 10;

}  // namespace

MoreLoginDialog::MoreLoginDialog(const QList<BasicClass>& entries,
                                 std::function<void(const BasicClass&)> onChoose)
    : BoxPanel(kBoxHeightShare) {
    setObjectName(QStringLiteral("moreLoginDialog"));
    QWidget* box = this->box();
    box->setObjectName(QStringLiteral("moreLoginBox"));

    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    layout->setSpacing(0);
    QPointer<MoreLoginDialog> self(this);
    layout->addWidget(TitleCloseView::rejecting(this, QStringLiteral("退出客户端"), box));

    // The view gets its own copy, since the caller's list need not live longer than this call.
    auto rows = std::make_shared<QList<BasicClass>>(entries);
    list_ = new CheckListView(
        rows,
        [self, onChoose = std::move(onChoose)](const BasicClass& entry, int) {
            // At most one choice: the dialog closes before the entry is handed over.
            if (!self || self->isHidden()) return;
            // Hiding the panel is also what makes the isHidden() test above turn away a second
            // press before the dialog is deleted.
            self->accept();
            if (onChoose) onChoose(entry);
        },
        box, QStringLiteral("退出"));
    list_->setObjectName(QStringLiteral("clientList"));
    // Each row names its client as the account's client lists do.
    list_->setRowPainter(&ClientRow::paintLine);
    // Relies on list item i standing for entries[i]; an index without an item is skipped.
    for (int i = 0; i < entries.size(); ++i)
        if (QListWidgetItem* item = list_->list()->item(i))
            item->setText(Sessions::clientText(entries[i]));
    layout->addSpacing(4);
    layout->addWidget(list_, 1);

    auto* note =
        ui::plainLabel(QStringLiteral("最多支持4个客户端同时登录,已超出,请退出一个客户端"), box);
    note->setObjectName(QStringLiteral("limitNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("QLabel { color: #757575; font-size: 13px; }"));
    layout->addSpacing(8);
    layout->addWidget(note);
}

MoreLoginDialog* MoreLoginDialog::show(const QList<BasicClass>& entries,
                                       std::function<void(const BasicClass&)> onChoose) {
    auto* dialog = new MoreLoginDialog(entries, std::move(onChoose));
    dialog->open();
    // Moves the keyboard focus to the rows, whichever widget had it after open().
    dialog->list_->list()->setFocus();
    return dialog;
}
