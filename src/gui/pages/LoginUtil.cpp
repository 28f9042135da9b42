/*
 * Joins the session flows to the widgets in both directions. Pages call the thin functions here,
 * which pass on to the Sessions singleton; what Sessions then needs from the user comes back as
 * signals that install() has tied to the mask, toasts, dialog and login page. Some of these
 * signals carry a function through which the interface answers, so the flow can go on.
 */
#include "gui/pages/LoginUtil.h"

#include <QDialog>
#include <QList>

#include "core/flows/cloudMask.h"
#include "core/store/dataEvents.h"
#include "gui/dialogs/MoreLoginDialog.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/handles.h"

namespace LoginUtil {
namespace {

// Holds the connections of the latest install() so that the next one can undo them.
QList<QMetaObject::Connection>& wiring() {
    static QList<QMetaObject::Connection> connections;
    return connections;
}

}  // namespace

// Without the disconnect a second call would show each notice and dialog twice. `context` is the
// receiver, so Qt drops the connections when that window is destroyed.
void install(QObject* context) {
    for (const QMetaObject::Connection& connection : wiring()) QObject::disconnect(connection);
    wiring().clear();
    Sessions* sessions = &Sessions::instance();
    wiring() << QObject::connect(sessions, &Sessions::cloudMaskWanted, context, &showCloudMask);
    wiring() << QObject::connect(sessions, &Sessions::cloudMaskDone, context, &dismissLoading);
    wiring() << QObject::connect(
        sessions, &Sessions::notice, context, [](const QString& text, int milliseconds) {
            // A duration of 0 or less selects the default; 3000 is used as it is.
            toast::show(text, milliseconds > 0 ? milliseconds : toast::kDefaultMs);
        });
    wiring() << QObject::connect(
        sessions, &Sessions::clientLimitReached, context,
        [](const QList<BasicClass>& entries, const Sessions::ClientChoice& answer) {
            QDialog* dialog = MoreLoginDialog::show(
                entries, [answer](const BasicClass& chosen) { answer(chosen); });
            // Closing the dialog without a choice has to answer too, with nullopt, or the flow
            // would learn nothing of it.
            QObject::connect(dialog, &QDialog::rejected, dialog,
                             [answer] { answer(std::nullopt); });
        });
    // MyApp runs `closed` after the login page has left the stack, however it was closed.
    wiring() << QObject::connect(
        sessions, &Sessions::loginPageWanted, context, [](const std::function<void()>& closed) {
            MyApp* app = MyApp::instance();
            if (!app) return;
            app->open(QStringLiteral("/loginActivity"), ui::kPageTransitionMs, closed);
        });
    wiring() << QObject::connect(sessions, &Sessions::loggedOutElsewhere, context, [] {
        MyApp* app = MyApp::instance();
        // A login page already on top is enough; a second one would be stacked over it.
        if (!app || qobject_cast<LoginActivity*>(app->topPage())) return;
        openLoginPage();
    });
    // The extraction page's account row follows the account before the other pages.
    wiring() << QObject::connect(&DataEvents::instance(), &DataEvents::accountChanged, context, [] {
        if (GetVideoActivity* page = handles::controllerKey_getVideoActivity.data())
            page->upDatas();
    });
}

QString username() {
    return Sessions::instance().username();
}

void accountChanged() {
    Sessions::instance().accountChanged();
}

void showCloudMask(const QString& text) {
    cloudMask::show(text);
}

void dismissLoading() {
    Overlay* overlay = Overlay::instance();
    // Also covers the time before an overlay exists.
    if (overlay && overlay->kind() == Overlay::Kind::Mask) loading::dismiss();
}

void checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                    std::function<void()> onStopped) {
    Sessions::instance().checkMoreLogin(account, std::move(onAdmitted), std::move(onStopped));
}

void deleteUsernameLeanCloud(const QString& account,
                             std::function<void(const QString& failure)> done) {
    Sessions::instance().deleteUsernameLeanCloud(account, std::move(done));
}

void checkCanLogin() {
    Sessions::instance().checkCanLogin();
}

// `onAccount` may run long after this returns, once the user has logged in, so what it captures
// must live that long or be guarded.
void getIsLogin(std::function<void(const QString& account)> onAccount) {
    Sessions::instance().getIsLogin(std::move(onAccount));
}

void openLoginPage(std::function<void()> afterClosed) {
    Sessions::instance().openLoginPage(std::move(afterClosed));
}

}  // namespace LoginUtil
