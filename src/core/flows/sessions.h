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
    // account, or the account has fewer than four. With four or more records of other
    // clients, clientLimitReached asks which to log out; a choice deletes its record
    // behind the mask "退出中..." and the admission runs again behind "登录中...", so
    // the login goes on by itself once there is room. Otherwise the login stops,
    // "username" stays empty and `onStopped` runs once the flow has ended with the
    // cloud mask gone:
    // - no choice, or the wait for the deletion ended by the user (leancloud::kCancelled
    //   is shown);
    // - the chosen record could not be deleted (it is still listed, or the listing
    //   fails too): "未能退出该客户端:" and the reason are shown;
    // - still full after kLogoutRounds choices (other clients keep logging in):
    //   "已经退出1个客户端,请重试登录" is shown;
    // - the records could not be listed: the message is shown.
    void checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                        std::function<void()> onStopped = {});
    // How many times one admission asks for a client to log out at most.
    static constexpr int kLogoutRounds = 3;

    // The account's clients (its session records) for a list that shows them, without
    // a mask; `done` gets them in the service's order, or the failure in the user's
    // words and no entries.
    void listClients(
        const QString& account,
        std::function<void(const QList<BasicClass>& clients, const QString& failure)> done);
    // What a client row shows: "平台 · 主机 · MM-dd HH:mm" (local time of its last login).
    // The platform is the record's os label up to its first comma ("Windows" for
    // "Windows,Windows电脑"); a part the record lacks is left out with its separator
    // (a peer that writes no host shows "平台 · MM-dd HH:mm").
    static QString clientPlatform(const BasicClass& client);
    static QString clientTime(const BasicClass& client);
    static QString clientText(const BasicClass& client);
    // Whether `client` is this client (its only is global::only): its row says "本机".
    static bool isThisClient(const BasicClass& client);
    static constexpr const char* kThisClient = "本机";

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
    // One round of the admission. `logoutsLeft` counts the choices still allowed;
    // `deleted` is the objectId of the record a choice just deleted and `deletionFailure`
    // what the deletion said ("" when it went).
    void admit(const QString& account, std::function<void()> onAdmitted,
               std::function<void()> stopped, int logoutsLeft, const QString& deleted = {},
               const QString& deletionFailure = {});
    void say(const QString& text, int milliseconds = 0);
    // Empties the preference "username": this client is logged out.
    void logOutHere();
};
