#pragma once

#include <QString>
#include <QVariant>

#include <functional>

#include "core/flows/sessions.h"

// The sessions at the interface: the names the pages use for the session flows of
// core/flows/sessions.h, and the widget side of those flows (the cloud mask, the
// notices, MoreLoginDialog and the login page), wired once by install().
namespace LoginUtil {

inline constexpr int kNoticeMs = Sessions::kNoticeMs;

// Connects the session flows' requests to the window `context` (the main window): the
// mask, the notices, the choice of a client to log out, the login page, and the
// extraction page's account row. Replaces an earlier wiring.
void install(QObject* context);

// The logged-in account ("" when none or while the preferences are not open).
QString username();
// Shows the account now logged in on the pages that show it: the extraction page, and
// through DataEvents::accountChanged the others (the about page).
void accountChanged();

// Shows the loading mask of a wait for the cloud. Esc or the mask's "取消" ends the
// calls behind it (leancloud::cancelWaiting); they end through their failure paths
// with leancloud::kCancelled.
void showCloudMask(const QString& text);

// Dismisses the loading mask when it is what the overlay shows; a toast that has
// replaced the mask stays.
void dismissLoading();

// The admission of a login whose password the service has accepted. Runs
// `onAdmitted` when this client may log in: it already has a session record of the
// account, or the account has fewer than four. With four or more records of other
// clients MoreLoginDialog offers to log one out; choosing one deletes its record and
// the login goes on by itself (the dialog comes again, at most
// Sessions::kLogoutRounds times, while others keep filling the places). Otherwise the
// login stops and `onStopped` runs once the flow has ended with the loading mask gone
// (closing the dialog without a choice; the record could not be deleted; the records
// could not be listed: see Sessions::checkMoreLogin).
void checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                    std::function<void()> onStopped = {});

// Deletes this client's (last) session record of `account`, then runs `done` with ""
// or, when the records could not be listed, the message why (nothing was deleted).
void deleteUsernameLeanCloud(const QString& account,
                             std::function<void(const QString& failure)> done);

// The periodic check, after each stored extraction: with an account logged in and
// more than 12 hours since the last check, asks whether this client's session record
// still exists; when it does not (or the query failed), logs out, says so and opens
// the login page.
void checkCanLogin();

// Opens the login page with its transition; once it has closed, the pages that show
// the account are brought up to date and `afterClosed` runs.
void openLoginPage(std::function<void()> afterClosed = {});

// Calls `onAccount` with the logged-in account; when there is none, opens the login
// page first and calls it only when a login completed there.
void getIsLogin(std::function<void(const QString& account)> onAccount);

}  // namespace LoginUtil
