#pragma once

#include <QList>

#include <functional>
#include <memory>

#include "core/app/BasicClass.h"
#include "gui/kit/ModalLayer.h"

class CheckListView;

// The dialog that lets the user log out one of the account's clients when the
// account is at its limit: a white box 500 wide and 60 % of the window's height with
// the title "退出客户端", one row per client (its platform, host name and last login,
// "平台 · 主机 · MM-dd HH:mm", a long host elided in its middle, and a check box;
// exactly one ticked, the first at the start), the button "退出" and a line saying
// why. The rows' texts are the items' texts. "退出" closes the dialog, then hands the ticked entry
// over; the close button, Escape or a press beside the box close it without a choice (rejected).
class MoreLoginDialog : public BoxPanel {
    Q_OBJECT
public:
    // Opens the dialog and returns it at once.
    static MoreLoginDialog* show(const QList<BasicClass>& entries,
                                 std::function<void(const BasicClass&)> onChoose);

    CheckListView* listView() const { return list_; }

private:
    MoreLoginDialog(const QList<BasicClass>& entries,
                    std::function<void(const BasicClass&)> onChoose);

    CheckListView* list_ = nullptr;
};
