#pragma once

#include <QList>

#include <functional>

#include "core/app/BasicClass.h"
#include "gui/kit/ModalLayer.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class ClientRow;

// The account dialog ("账号信息"): the logged-in account in an information row, the
// account's clients ("已登录的客户端", loaded when the dialog opens: one ClientRow each,
// "平台 · 主机 · MM-dd HH:mm" with "本机" on this client's row, in a list that scrolls;
// "加载中..." meanwhile, "无法加载客户端列表:" and the reason when the listing fails)
// and the action row "退出账号", which logs out. 500 wide and 60 % of the window's
// height; a press beside it does not close it.
class UserDialog : public ModalPanel {
    Q_OBJECT
public:
    // Opens the dialog; `onClosed` runs once it has closed, whichever way, so that the
    // opener can read "username" again.
    static UserDialog* show(std::function<void()> onClosed = {});

    const QString& account() const { return m_account; }
    const QList<BasicClass>& infoRows() const { return m_infoRows; }
    const QList<BasicClass>& actionRows() const { return m_actionRows; }
    QAbstractButton* infoRow(int index) const { return m_infoViews.value(index); }
    QAbstractButton* actionRow(int index) const { return m_actionViews.value(index); }
    QAbstractButton* closeButton() const { return m_close; }
    // The client rows once the listing has come; the line that says it is loading or
    // failed (hidden once the rows show).
    QList<ClientRow*> clientRows() const;
    QLabel* clientState() const { return m_clientState; }
    QScrollArea* clientArea() const { return m_clientArea; }

    // Deletes this client's session record, then empties "username" and closes.
    void logout();

    QSize sizeHint() const override;

private:
    UserDialog();
    QAbstractButton* addRow(const BasicClass& row, bool acts);
    void loadClients();
    void showClients(const QList<BasicClass>& clients, const QString& failure);

    QString m_account;
    QList<BasicClass> m_infoRows;
    QList<BasicClass> m_actionRows;
    QList<QAbstractButton*> m_infoViews;
    QList<QAbstractButton*> m_actionViews;
    QAbstractButton* m_close = nullptr;
    QLabel* m_clientState = nullptr;
    QScrollArea* m_clientArea = nullptr;
    QWidget* m_clientBox = nullptr;
    bool m_busy = false;
};
