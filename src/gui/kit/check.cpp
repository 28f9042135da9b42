/*
 * Puts a title bar and a check list into a box panel and opens it as a dialog. The list shares the
 * caller's rows and reports the choice through a lambda that accepts the dialog and then calls
 * onChoose. The title bar rejects the dialog instead, which reports nothing.
 */
#include "gui/kit/check.h"

#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "gui/kit/CheckListView.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/TitleCloseView.h"

namespace check {
namespace {

constexpr double kBoxHeightShare = 0.7;
constexpr int kBoxMargin = 10;

}  // namespace

QDialog* show(std::shared_ptr<QList<BasicClass>> rows,
              std::function<void(const BasicClass&, int)> onChoose, int initialIndex) {
    auto* dialog = new BoxPanel(kBoxHeightShare);
    dialog->setObjectName(QStringLiteral("checkDialog"));
    QWidget* box = dialog->box();
    box->setObjectName(QStringLiteral("checkBox"));

    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    layout->setSpacing(0);

    // The list's callback holds the dialog weakly, so it does not touch a dialog that is already
    // gone.
    QPointer<QDialog> guard(dialog);
    layout->addWidget(TitleCloseView::rejecting(dialog, QStringLiteral("选择保存的资源组"), box));

    auto* list = new CheckListView(
        std::move(rows),
        [guard, onChoose](const BasicClass& row, int index) {
            // The dialog goes first; the choice arrives once it is closed.
            if (guard) guard->accept();
            if (onChoose) onChoose(row, index);
        },
        box);
    list->setObjectName(QStringLiteral("checkListView"));
    layout->addSpacing(4);
    layout->addWidget(list, 1);

    // Ticking a row is what the user does too: the list makes it the chosen one.
    QListWidgetItem* initial = initialIndex > 0 ? list->list()->item(initialIndex) : nullptr;
    if (initial) {
        initial->setCheckState(Qt::Checked);
        list->list()->setCurrentItem(initial);
    }

    dialog->open();
    list->list()->setFocus();
    // Follows open(), so that the scroll position is worked out for the list as shown.
    if (initial) list->list()->scrollToItem(initial);
    return dialog;
}

}  // namespace check
