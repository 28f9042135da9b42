#pragma once

#include <QList>
#include <QWidget>

#include "core/app/BasicClass.h"

class ListRow;
class QLabel;
class QPushButton;
class QScrollArea;

// The tab "个人中心": who is logged in, and the rows for the account, clearing the
// cloud data, the guide, the official site, feedback and the settings, in a card 600
// wide that scrolls as a whole.
class AboutActivity : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 600;
    static constexpr int kAvatarSize = 80;

    explicit AboutActivity(QWidget* parent = nullptr);

    // The rows of the four sections, in order; `image` holds each row's icon.
    static const QList<QList<BasicClass>>& sections();

    // The user name shown ("" when logged out) and its button ("未登录" then).
    const QString& username() const { return m_username; }
    QPushButton* nameButton() const { return m_name; }
    QLabel* avatar() const { return m_avatar; }
    // The row with this label, or null.
    ListRow* row(const QString& title) const;
    QScrollArea* scrollArea() const { return m_scroll; }

    // Reads "username" again and redraws the header; runs whenever the account changes.
    void readUsername();

    // The actions of the rows.
    void onAccount();
    void onClearCloud();
    void onTutorial();
    void onWebsite();
    void onFeedback();
    void onSettings();

private:
    QString m_username;
    QLabel* m_avatar = nullptr;
    QPushButton* m_name = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<ListRow*> m_rows;
};
