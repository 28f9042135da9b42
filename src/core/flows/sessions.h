#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "core/app/BasicClass.h"

// The account's sessions on this client: the admission of a login (at most four
// clients per account), the removal of this client's session record, the periodic
// check that notices a session ended by another client, the account check of the
// flows that need an account, the logout and the feedback. An account is logged in
// exactly when the preference "username" holds a non-empty text.
//
// The flows talk to the user only through the signals below, which the interface
// connects once (the pages' LoginUtil); they emit them in the order the user must see
// them, and run on the interface thread.
class Sessions : public QObject {
    Q_OBJECT
public:
    static Sessions& instance();

    static constexpr int kClientLimit = 4;
    static constexpr qint64 kCheckIntervalMs = 43'200'000;  // 12 hours between two checks
    static constexpr int kNoticeMs = 3000;                  // the two notices of the sessions

    // The logged-in account ("" when none or while the preferences are not open).
    QString username() const;
    // Tells every page that shows the account that it may have changed
    // (DataEvents::accountChanged).
    void accountChanged();

    // Ends the cloud calls waiting behind the cloud mask (leancloud::cancelWaiting);
    // they end through their failure paths with leancloud::kCancelled.
    void cancelWaiting();

    // The admission of a login whose password the service has accepted. Runs
    // `onAdmitted` when this client may log in: it already has a session record of the
    // account, or the account has fewer than four. Otherwise the login stops and
    // `onStopped` runs once the flow has ended with the cloud mask gone:
    // - four or more records of other clients: clientLimitReached asks which to log
    //   out; no choice ends the flow; a choice deletes its record, empties "username"
    //   and says "已经退出1个客户端,请重试登录";
    // - the records could not be listed: the message is shown.
    void checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                        std::function<void()> onStopped = {});

    // Deletes this client's (last) session record of `account`, then runs `done` with
    // "" or, when the records could not be listed, the message why (nothing deleted).
    void deleteUsernameLeanCloud(const QString& account,
                                 std::function<void(const QString& failure)> done);

    // The periodic check, after each stored extraction: with an account logged in and
    // more than 12 hours since the last check, asks whether this client's session
    // record still exists; when it does not (or the query failed), logs out, says so
    // and asks for the login page (loggedOutElsewhere).
    void checkCanLogin();

    // Calls `onAccount` with the logged-in account; when there is none, asks for the
    // login page first and calls it only when a login completed there.
    void getIsLogin(std::function<void(const QString& account)> onAccount);

    // Asks for the login page; once it has closed, the pages that show the account are
    // told and `afterClosed` runs.
    void openLoginPage(std::function<void()> afterClosed = {});

    // The logout of the account dialog: behind the mask "退出中...", deletes this
    // client's session record of `account`, then empties "username" (also when the
    // record could not be removed, which is said) and runs `done`.
    void logout(const QString& account, std::function<void()> done);

    // Sends a feedback text with `account` behind the mask "提交...". Says
    // "提交完毕" or "提交失败:" and the reason, then runs `done` with whether it was
    // delivered.
    void submitFeedback(const QString& text, const QString& account,
                        std::function<void(bool delivered)> done);

    // How a login ended.
    enum class LoginEnd {
        LoggedIn,  // stored as "username" (and "username_last"), session record written
        Refused,   // the service refused it; `message` says why (and was shown)
        Stopped,   // the admission stopped it (see checkMoreLogin)
    };
    // The login of the login page behind the mask "登录中...": the password check, the
    // admission, then the account stored under "username" and "username_last" and this
    // client's session record written (the login stands whatever became of it). When
    // `requester` is gone by the admission, nothing is stored. `done` runs once, with
    // the mask gone, unless `requester` is gone.
    void login(const QString& account, const QString& password, QObject* requester,
               std::function<void(LoginEnd end, const QString& message)> done);
    // The registration of the register page behind the mask "注册中...": a new
    // account is stored under "username_last" (it is not logged in) and
    // "注册成功!马上跳转..." said; a refusal is said. `done` runs with the outcome.
    void registerAccount(const QString& account, const QString& password,
                         std::function<void(bool ok, const QString& message)> done);
    // Asks the service to mail a password reset to `email`; `done` runs with the
    // outcome (the refusal's message).
    void requestPasswordReset(const QString& email,
                              std::function<void(bool ok, const QString& message)> done);

    using ClientChoice = std::function<void(std::optional<BasicClass> chosen)>;

signals:
    // Show the loading mask of a wait for the cloud with `text`; its "取消" (or Esc)
    // calls cancelWaiting().
    void cloudMaskWanted(const QString& text);
    // Dismiss the loading mask when it is what shows (a notice that replaced it stays).
    void cloudMaskDone();
    // Show `text` as a notice for `milliseconds` (0: the interface's usual time). With
    // nobody connected the notice goes to UiPort::toast.
    void notice(const QString& text, int milliseconds);
    // The account is at its client limit: let the user choose one of `entries` to log
    // out, and answer once, with the entry or without one.
    void clientLimitReached(const QList<BasicClass>& entries, Sessions::ClientChoice answer);
    // Open the login page; run `closed` once it has closed.
    void loginPageWanted(std::function<void()> closed);
    // This client was logged out because its session ended elsewhere; the login page
    // should show (unless it already does).
    void loggedOutElsewhere();

private:
    Sessions() = default;
    void say(const QString& text, int milliseconds = 0);
    // Empties the preference "username": this client is logged out.
    void logOutHere();
};
