#pragma once

#include <QList>

#include <functional>

#include "core/app/BasicClass.h"
#include "gui/kit/ModalLayer.h"

class QAbstractButton;

// The account dialog ("账号信息"): the logged-in account in an information row and
// the action row "退出账号", which logs out. 500 wide and 60 % of the window's height;
// a press beside it does not close it.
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

    // Deletes this client's session record, then empties "username" and closes.
    void logout();

    QSize sizeHint() const override;

private:
    UserDialog();
    QAbstractButton* addRow(const BasicClass& row, bool acts);

    QString m_account;
    QList<BasicClass> m_infoRows;
    QList<BasicClass> m_actionRows;
    QList<QAbstractButton*> m_infoViews;
    QList<QAbstractButton*> m_actionViews;
    QAbstractButton* m_close = nullptr;
    bool m_busy = false;
};
