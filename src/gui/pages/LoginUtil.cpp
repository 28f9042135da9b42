#include "gui/pages/LoginUtil.h"

#include <QDebug>
#include <QDialog>
#include <QSettings>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/store/dataEvents.h"
#include "core/cloud/leancloud.h"
#include "gui/pages/MyApp.h"
#include "gui/kit/Overlay.h"
#include "gui/dialogs/MoreLoginDialog.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/handles.h"

namespace LoginUtil {
namespace {

std::function<qint64()>& clock() {
    static std::function<qint64()> c;
    return c;
}

// This client's session ended elsewhere: log out here and offer the login page.
void forcedLogout(const QString& account) {
    dismissLoading();
    setPreference(prefs::kUsername, QString());
    toast::show(QStringLiteral("其他客户端登录,请重新登录"), kNoticeMs);
    deleteUsernameLeanCloud(account, [](const QString& failure) {
        if (!failure.isEmpty()) qWarning().noquote() << failure;
    });
    accountChanged();
    MyApp* app = MyApp::instance();
    if (!app || qobject_cast<LoginActivity*>(app->topPage())) return;
    openLoginPage();
}

}  // namespace

QString username() {
    if (!global::sharedPreferences) return {};
    return global::sharedPreferences->value(QLatin1String(prefs::kUsername)).toString();
}

void setPreference(const char* key, const QVariant& value) {
    QSettings* store = global::sharedPreferences;
    if (!store) return;
    store->setValue(QLatin1String(key), value);
    store->sync();
    if (store->status() != QSettings::NoError)
        qWarning().noquote() << QStringLiteral("错误:偏好设置未能写入") << key;
}

void accountChanged() {
    if (GetVideoActivity* page = handles::controllerKey_getVideoActivity.data()) page->upDatas();
    DataEvents::instance().announceAccountChanged();
}

void setClock(std::function<qint64()> c) {
    clock() = std::move(c);
}

qint64 now() {
    return clock() ? clock()() : global::currentTimeMs();
}

void showCloudMask(const QString& text) {
    loading::show_mask(text, [] { leancloud::cancelWaiting(); });
}

void dismissLoading() {
    Overlay* overlay = Overlay::instance();
    if (overlay && overlay->kind() == Overlay::Kind::Mask) loading::dismiss();
}

void checkMoreLogin(const QString& account, std::function<void()> onAdmitted,
                    std::function<void()> onStopped) {
    const auto stopped = [onStopped] {
        if (onStopped) onStopped();
    };
    leancloud::loadLoginObject(
        [onAdmitted, stopped](const QList<BasicClass>& entries, bool full, bool listed,
                              const QString& failure) {
            if (!failure.isEmpty()) {
                qWarning().noquote() << failure;
                dismissLoading();
                toast::show(failure);
                stopped();
                return;
            }
            if (!full || listed) {
                if (onAdmitted) onAdmitted();
                return;
            }
            dismissLoading();
            QDialog* dialog = MoreLoginDialog::show(entries, [stopped](const BasicClass& chosen) {
                showCloudMask(QStringLiteral("退出中..."));
                leancloud::deleteLoginObject(chosen.objectId, [stopped] {
                    setPreference(prefs::kUsername, QString());
                    dismissLoading();
                    toast::show(QStringLiteral("已经退出1个客户端,请重试登录"), kNoticeMs);
                    accountChanged();
                    stopped();
                });
            });
            QObject::connect(dialog, &QDialog::rejected, dialog, stopped);
        },
        global::only, account);
}

void deleteUsernameLeanCloud(const QString& account,
                             std::function<void(const QString& failure)> done) {
    leancloud::loadLoginObject(
        [done](const QList<BasicClass>& entries, bool, bool, const QString& failure) {
            if (!failure.isEmpty()) {
                qWarning().noquote() << failure;
                if (done) done(failure);
                return;
            }
            const BasicClass* mine = nullptr;
            for (const BasicClass& entry : entries)
                if (entry.value == global::only) mine = &entry;
            if (!mine) {
                if (done) done(QString());
                return;
            }
            leancloud::deleteLoginObject(mine->objectId, [done] {
                if (done) done(QString());
            });
        },
        global::only, account);
}

void checkCanLogin() {
    const QString account = username();
    if (account.isEmpty()) return;
    const qint64 last =
        global::sharedPreferences->value(QLatin1String(prefs::kLoopCanLogin), 0).toLongLong();
    const qint64 time = now();
    if (time - last <= kCheckIntervalMs) return;
    setPreference(prefs::kLoopCanLogin, time);
    leancloud::isWriteLoginObject(global::only, [account](bool exists) {
        // A logout or another login while the query ran has settled the session.
        if (exists || username() != account) return;
        forcedLogout(account);
    });
}

void getIsLogin(std::function<void(const QString& account)> onAccount) {
    const QString account = username();
    if (!account.isEmpty()) {
        if (onAccount) onAccount(account);
        return;
    }
    openLoginPage([onAccount] {
        const QString loggedIn = username();
        if (!loggedIn.isEmpty() && onAccount) onAccount(loggedIn);
    });
}

void openLoginPage(std::function<void()> afterClosed) {
    MyApp* app = MyApp::instance();
    if (!app) return;
    app->open(QStringLiteral("/loginActivity"), kPageTransitionMs, [afterClosed] {
        accountChanged();
        if (afterClosed) afterClosed();
    });
}

}  // namespace LoginUtil
