/*
 * Runs the login, logout and session check of an account against the cloud records that stand for
 * its clients. A login goes from the password check through the admission, which may delete
 * another client's record and list again, to storing the account name and writing this client's
 * record. The flows are chains of callbacks, so a step starts from the answer to the one before
 * and nothing blocks. The stored account name is the state they share; the session check compares
 * it again once its answer is in. Masks are raised by signals and taken down before the closing
 * notice or callback.
 */
#include "core/flows/sessions.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>
#include <QStringList>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/UiPort.h"
#include "core/cloud/leancloud.h"
#include "core/store/dataEvents.h"

Sessions& Sessions::instance() {
    // The callbacks below capture this without a guard, which works because the one instance lives
    // until the program ends.
    static Sessions sessions;
    return sessions;
}

QString Sessions::username() const {
    return global::sharedPreferences ? global::sharedPreferences->username() : QString();
}

void Sessions::logOutHere() {
    if (global::sharedPreferences) global::sharedPreferences->setUsername(QString());
}

void Sessions::accountChanged() {
    DataEvents::instance().announceAccountChanged();
}

void Sessions::cancelWaiting() {
    leancloud::cancelWaiting();
}

void Sessions::say(const QString& text, int milliseconds) {
    // The toast takes no duration, so milliseconds counts only when something is connected to
    // notice.
    if (isSignalConnected(QMetaMethod::fromSignal(&Sessions::notice)))
        emit notice(text, milliseconds);
    else
        UiPort::current()->toast(text);
}

void Sessions::checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                              std::function<void()> onStopped) {
    // admit calls its stop callback untested, so the optional one is wrapped here. The counter
    // runs 3, 2, 1, 0: three choices and up to four listings, and an account still full at 0 ends
    // the login.
    admit(
        account, std::move(onAdmitted),
        [onStopped] {
            if (onStopped) onStopped();
        },
        kLogoutRounds);
}

// One round lists the records and then stops, admits or asks. Later rounds carry the id and
// refusal of the last deletion, because the new listing, not the deletion's answer, decides
// whether the record is gone; in the first round both are empty.
void Sessions::admit(const QString& account, std::function<void()> onAdmitted,
                     std::function<void()> stopped, int logoutsLeft, const QString& deleted,
                     const QString& deletionFailure) {
    leancloud::loadLoginObject(
        [this, account, onAdmitted, stopped, logoutsLeft, deleted, deletionFailure](
            const QList<BasicClass>& entries, bool full, bool listed, const QString& failure) {
            // Ends the login here; after a choice this client stays logged out.
            const auto stop = [this, stopped, deleted](const QString& text) {
                emit cloudMaskDone();
                if (!deleted.isEmpty()) {
                    logOutHere();
                    accountChanged();
                }
                // An empty text, as when the user chose no client, ends the login without a
                // notice.
                if (!text.isEmpty()) say(text, deleted.isEmpty() ? 0 : kNoticeMs);
                stopped();
            };
            const QString notDeleted = QStringLiteral("未能退出该客户端:") + deletionFailure;
            if (!failure.isEmpty()) {
                qWarning().noquote() << failure;
                // When the deletion and the listing both failed, the user sees the deletion's
                // reason and the listing's goes to the log.
                stop(deletionFailure.isEmpty() ? failure : notDeleted);
                return;
            }
            // A deletion that failed may still have removed the record (the service
            // answers an unknown id with "not found"): the listing tells.
            if (!deletionFailure.isEmpty()) {
                for (const BasicClass& entry : entries) {
                    if (entry.objectId != deleted) continue;
                    stop(notDeleted);
                    return;
                }
            }
            // A client that already has a record takes no new place, so it gets in even at the
            // limit. The mask is left up here: onAdmitted has to take it down once its own work is
            // done.
            if (!full || listed) {
                if (onAdmitted) onAdmitted();
                return;
            }
            if (logoutsLeft <= 0) {
                stop(QStringLiteral("已经退出1个客户端,请重试登录"));
                return;
            }
            // No cloud call runs while the user chooses, so the mask goes down and is raised again
            // after a choice.
            emit cloudMaskDone();
            emit clientLimitReached(entries, [this, account, onAdmitted, stop, stopped,
                                              logoutsLeft](std::optional<BasicClass> chosen) {
                // This stop belongs to the current round, and its deleted id to an earlier choice.
                // Declining in the first round therefore leaves the stored name alone, while
                // declining in a later one clears it.
                if (!chosen) {
                    stop(QString());
                    return;
                }
                emit cloudMaskWanted(QStringLiteral("退出中..."));
                const QString objectId = chosen->objectId;
                leancloud::deleteLoginObject(
                    objectId, [this, account, onAdmitted, stop, stopped, logoutsLeft,
                               objectId](const QString& refusal) {
                        if (!refusal.isEmpty()) qWarning().noquote() << refusal;
                        // The user ended the wait: the login ends with it.
                        if (refusal == leancloud::kCancelled) {
                            stop(refusal);
                            return;
                        }
                        // The login goes on: the admission again, with one place free.
                        emit cloudMaskWanted(QStringLiteral("登录中..."));
                        // A refusal other than a cancellation is passed on instead of ending the
                        // login, and the round is used up either way.
                        admit(account, onAdmitted, stopped, logoutsLeft - 1, objectId, refusal);
                    });
            });
        },
        global::only, account);
}

void Sessions::listClients(
    const QString& account,
    std::function<void(const QList<BasicClass>& clients, const QString& failure)> done) {
    leancloud::loadLoginObject(
        [done](const QList<BasicClass>& entries, bool, bool, const QString& problem) {
            if (!problem.isEmpty()) qWarning().noquote() << problem;
            // A failure always comes with an empty list, whatever entries held, so a caller cannot
            // show a partial one.
            if (done) done(problem.isEmpty() ? entries : QList<BasicClass>(), problem);
        },
        global::only, account);
}

QString Sessions::clientPlatform(const BasicClass& client) {
    return client.title.section(QLatin1Char(','), 0, 0).trimmed();
}

QString Sessions::clientTime(const BasicClass& client) {
    // Without this test a record with time 0 would show the start of 1970 as its last login.
    if (client.loggedInMs <= 0) return {};
    return QDateTime::fromMSecsSinceEpoch(client.loggedInMs)
        .toLocalTime()
        .toString(QStringLiteral("MM-dd HH:mm"));
}

QString Sessions::clientText(const BasicClass& client) {
    QStringList parts;
    // Empty parts are skipped before joining, so a missing host does not leave two separators in a
    // row.
    for (const QString& part : {clientPlatform(client), client.host.trimmed(), clientTime(client)})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(" · "));
}

bool Sessions::isThisClient(const BasicClass& client) {
    // The first test keeps a record without an identifier from matching should global::only be
    // empty too.
    return !client.value.isEmpty() && client.value == global::only;
}

void Sessions::deleteUsernameLeanCloud(const QString& account,
                                       std::function<void(const QString& failure)> done) {
    leancloud::loadLoginObject(
        [done](const QList<BasicClass>& entries, bool, bool, const QString& failure) {
            if (!failure.isEmpty()) {
                qWarning().noquote() << failure;
                if (done) done(failure);
                return;
            }
            // The loop runs to the end, so of several records of this client the last one listed
            // is taken. The pointer refers into entries and holds only during this callback.
            const BasicClass* mine = nullptr;
            for (const BasicClass& entry : entries)
                if (entry.value == global::only) mine = &entry;
            // Having no record to delete counts as success, reported by the empty text.
            if (!mine) {
                if (done) done(QString());
                return;
            }
            // Whatever became of the deletion, the logout here stands.
            leancloud::deleteLoginObject(mine->objectId, [done](const QString& refusal) {
                // A refused deletion is only logged; the failure text that done can receive comes
                // from the listing alone.
                if (!refusal.isEmpty()) qWarning().noquote() << refusal;
                if (done) done(QString());
            });
        },
        global::only, account);
}

void Sessions::checkCanLogin() {
    const QString account = username();
    if (account.isEmpty()) return;
    // A non-empty account implies that the preferences are open, so the pointer is used without a
    // test.
    const qint64 last = global::sharedPreferences->loopCanLogin();
    const qint64 time = global::currentTimeMs();
    // A difference of exactly 43,200,000 ms still skips the check; one millisecond more runs it.
    if (time - last <= kCheckIntervalMs) return;
    // Stored before the query is sent, so that another call made while it runs does not start a
    // second one.
    global::sharedPreferences->setLoopCanLogin(time);
    leancloud::isWriteLoginObject(global::only, [this, account](bool exists) {
        // A logout or another login while the query ran has settled the session.
        if (exists || username() != account) return;
        emit cloudMaskDone();
        logOutHere();
        say(QStringLiteral("其他客户端登录,请重新登录"), kNoticeMs);
        // The name is already cleared at this point, so the deletion works with the account
        // captured before the query.
        deleteUsernameLeanCloud(account, [](const QString& failure) {
            if (!failure.isEmpty()) qWarning().noquote() << failure;
        });
        accountChanged();
        emit loggedOutElsewhere();
    });
}

void Sessions::getIsLogin(std::function<void(const QString& account)> onAccount) {
    const QString account = username();
    if (!account.isEmpty()) {
        if (onAccount) onAccount(account);
        return;
    }
    openLoginPage([this, onAccount] {
        // Read again after the page has closed: a page closed without a login leaves the name
        // empty, and onAccount is then not called.
        const QString loggedIn = username();
        if (!loggedIn.isEmpty() && onAccount) onAccount(loggedIn);
    });
}

void Sessions::openLoginPage(std::function<void()> afterClosed) {
    emit loginPageWanted([this, afterClosed] {
        // Announced before afterClosed and whether or not a login happened, so listeners hear of
        // the account before the waiting flow goes on.
        accountChanged();
        if (afterClosed) afterClosed();
    });
}

void Sessions::logout(const QString& account, std::function<void()> done) {
    emit cloudMaskWanted(QStringLiteral("退出中..."));
    // The local logout waits for this answer, so the old name stays stored while the mask shows.
    deleteUsernameLeanCloud(account, [this, done](const QString& failure) {
        emit cloudMaskDone();
        // The account is logged out here also when its record could not be removed.
        logOutHere();
        accountChanged();
        if (!failure.isEmpty()) say(failure);
        if (done) done();
    });
}

void Sessions::submitFeedback(const QString& text, const QString& account,
                              std::function<void(bool delivered)> done) {
    emit cloudMaskWanted(QStringLiteral("提交..."));
    leancloud::createFeedBackObject(
        text,
        [this, done](bool, const QString& message) {
            emit cloudMaskDone();
            // An empty message is what counts as delivered here.
            if (!message.isEmpty()) {
                // Nothing the user wrote is lost: the caller keeps the text.
                qWarning().noquote() << QStringLiteral("反馈未能提交:") + message;
                say(QStringLiteral("提交失败:") + message);
                if (done) done(false);
                return;
            }
            say(QStringLiteral("提交完毕"));
            if (done) done(true);
        },
        account);
}

void Sessions::login(const QString& account, const QString& password, QObject* requester,
                     std::function<void(LoginEnd, const QString&)> done) {
    // The requester may be destroyed during the cloud calls; QPointer then turns null and finish
    // does nothing. A null requester counts as gone from the start.
    QPointer<QObject> caller(requester);
    const auto finish = [caller, done](LoginEnd end, const QString& message) {
        if (caller && done) done(end, message);
    };
    emit cloudMaskWanted(QStringLiteral("登录中..."));
    leancloud::loginUsername(
        [this, caller, account, finish](bool ok, const QString& message) {
            if (!ok) {
                emit cloudMaskDone();
                say(message);
                finish(LoginEnd::Refused, message);
                return;
            }
            checkMoreLogin(
                account,
                [this, caller, account, finish] {
                    // With the requester gone the login is dropped before anything is stored, but
                    // the mask that the admission left up must still come down.
                    if (!caller) {
                        emit cloudMaskDone();
                        return;
                    }
                    // The account may log in on this client: it is stored, then the
                    // session record written.
                    if (global::sharedPreferences) {
                        global::sharedPreferences->setUsername(account);
                        global::sharedPreferences->setUsernameLast(account);
                    }
                    accountChanged();
                    // The name is stored before this call, so a failed record write is only logged
                    // and the login still ends as LoggedIn.
                    leancloud::createLoginObject(
                        [this, finish](bool, const QString& failure) {
                            if (!failure.isEmpty()) qWarning().noquote() << failure;
                            emit cloudMaskDone();
                            finish(LoginEnd::LoggedIn, QString());
                        },
                        global::only, global::os.value_or(QString()), account);
                },
                [finish] { finish(LoginEnd::Stopped, QString()); });
        },
        password, account);
}

void Sessions::registerAccount(const QString& account, const QString& password,
                               std::function<void(bool, const QString&)> done) {
    emit cloudMaskWanted(QStringLiteral("注册中..."));
    leancloud::registerUsername(
        [this, account, done](bool ok, const QString& message) {
            emit cloudMaskDone();
            if (!ok) {
                say(message);
                if (done) done(false, message);
                return;
            }
            // Only the last-used name is written; username stays as it was, so the new account
            // still has to log in.
            if (global::sharedPreferences) global::sharedPreferences->setUsernameLast(account);
            say(QStringLiteral("注册成功!马上跳转..."));
            if (done) done(true, QString());
        },
        password, account);
}

void Sessions::requestPasswordReset(const QString& email,
                                    std::function<void(bool, const QString&)> done) {
    // Neither a mask nor a notice is shown here, so telling the user the outcome is left to done.
    leancloud::forgetPassWord(
        [done](bool ok, const QString& message) {
            if (done) done(ok, message);
        },
        email);
}
