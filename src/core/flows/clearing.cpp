/*
 * Runs the local and cloud clearings, each behind a question to the user. A menu value becomes an
 * Action, which leads to clearLocal or clearCloud. A confirmed local clearing reads the file paths
 * from the database, removes the files on a worker thread, then empties the tables if asked and
 * ends in a notice whose button closes the application. The cloud one deletes the account's
 * records behind a mask and ends in a toast, with the application left open. Both share g_running,
 * so at most one runs at a time.
 */
#include "core/flows/clearing.h"
#include "core/flows/menuActions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <memory>

#include "core/app/Global.h"
#include "core/app/UiPort.h"
#include "core/cloud/leancloud.h"
#include "core/flows/cloudMask.h"
#include "core/flows/dataClearing.h"
#include "core/flows/sessions.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"

namespace clearing {

namespace {

const QString kNoticeTitle = QStringLiteral("清除提示");
const QString kCloudMask = QStringLiteral("删除中...");
const QString kDoneNotice = QStringLiteral("清除完毕,将要关闭应用一次,关闭后请自行打开应用");

// Set when a confirmed clearing starts and dropped when its overlay is dismissed; a question that
// is still open does not set it.
bool g_running = false;

void exitApplication(int code) {
    global::environment().exit(code);
}

// Ends a local clearing that could not finish: the overlay goes, the reason shows, and
// the application stays open.
void fail(const QString& reason) {
    qWarning().noquote() << QStringLiteral("清除失败:") + reason;
    UiPort::current()->dismissNotice([reason] {
        // The flag drops in the dismissal's callback rather than before it, so a clearing asked
        // for until then is still turned away.
        g_running = false;
        UiPort::current()->inform(QStringLiteral("清除失败:") + reason, {});
    });
}

void finishLocal(bool tables, const dataClearing::FileOutcome& files) {
    Database* db = global::db;
    if (tables) {
        if (!db) {
            fail(QStringLiteral("数据库没有打开"));
            return;
        }
        // The rows go after the files: if this fails, the files are already gone, and a repeat
        // counts them as missing.
        const QString error = taskGroups::deleteAllGroupsAndMaterials(*db);
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
    }
    qInfo().noquote() << QStringLiteral("清除文件: 删除%1个, 不存在%2个, 未能删除%3个")
                             .arg(files.removed)
                             .arg(files.missing)
                             .arg(files.kept);
    QString notice = kDoneNotice;
    // Files left behind do not make the clearing fail: with kept at 2 the notice gains a second
    // line naming 2, and its button still closes the application.
    if (files.kept > 0)
        notice += QStringLiteral("\n(有%1个文件或文件夹未能删除,请手动处理)").arg(files.kept);
    UiPort::current()->dismissNotice([notice] {
        g_running = false;
        UiPort::current()->inform(notice, [] { exitApplication(0); });
    });
}

void startLocal(bool tables) {
    g_running = true;
    UiPort::current()->showMask(QStringLiteral("清除中..."));
    Database* db = global::db;
    if (!db) {
        fail(QStringLiteral("数据库没有打开"));
        return;
    }
    QString error;
    // Read before anything is deleted, since the paths come from the database. The worker gets its
    // own copy of the list and never touches the database.
    const QStringList paths = materials::downloadedFiles(*db, &error);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    // The files go on a thread of their own: thousands of them on a slow disk must not
    // stop the window from drawing.
    auto outcome = std::make_shared<dataClearing::FileOutcome>();
    QThread* worker =
        QThread::create([paths, outcome] { *outcome = dataClearing::removeFiles(paths); });
    // With qApp as context the lambda runs on the application's thread, so the database and UiPort
    // are not used from the worker. The outcome is read only after the worker has finished writing
    // it, so it needs no lock.
    QObject::connect(worker, &QThread::finished, qApp, [worker, tables, outcome] {
        worker->deleteLater();
        finishLocal(tables, *outcome);
    });
    worker->start();
}

}  // namespace

std::optional<Action> actionOf(const QString& value) {
    static constexpr menuActions::Entry<Action> kEntries[] = {
        {kAll, Action::All}, {kFiles, Action::Files}, {kCloud, Action::Cloud}};
    return menuActions::actionOf(kEntries, value);
}

void onMenu_delete(const QString& value) {
    qInfo().noquote() << value;
    const std::optional<Action> action = actionOf(value);
    if (!action) return;
    switch (*action) {
        case Action::All:
            clearLocal(true);
            return;
        case Action::Files:
            clearLocal(false);
            return;
        case Action::Cloud:
            clearCloud();
            return;
    }
}

void clearLocal(bool tables) {
    if (g_running) return;
    const QString message =
        tables ? QStringLiteral("清除所有本地数据,包含下载过的视频和封面,请选择确定")
               : QStringLiteral("仅清除下载过的视频和封面,请选择确定");
    UiPort::current()->confirm(kNoticeTitle, message, [tables](bool confirmed) {
        // Asked again because another clearing may have started while the question was open.
        if (confirmed && !g_running) startLocal(tables);
    });
}

void clearCloud(std::function<void()> afterLogin) {
    if (g_running) return;
    const QString account = Sessions::instance().username();
    if (account.isEmpty()) {
        // The handler is used only on this path; with an account present it is never called.
        Sessions::instance().openLoginPage(std::move(afterLogin));
        return;
    }
    UiPort::current()->confirm(
        QStringLiteral("警告"),
        QStringLiteral("确认将清空云服务器的历史数据?,之后其他客户端将无法同步云数据,请谨慎操作,"),
        [account](bool confirmed) {
            if (!confirmed || g_running) return;
            g_running = true;
            cloudMask::show(kCloudMask);
            // The account is the one read before the question, so a change of login while the
            // question is open does not redirect the deletion.
            leancloud::clearSynchronousObjects(
                account,
                [](int deleted, int total) {
                    cloudMask::show(kCloudMask + u'\n' + clearedText(deleted, total));
                },
                [](const leancloud::Clearing& outcome) {
                    const QString message = cloudOutcomeText(outcome);
                    UiPort::current()->dismissNotice([message] {
                        g_running = false;
                        UiPort::current()->toast(message);
                    });
                });
        });
}

QString clearedText(int deleted, int total) {
    return QStringLiteral("已清除 %1/%2").arg(deleted).arg(total);
}

QString cloudOutcomeText(const leancloud::Clearing& outcome) {
    // Refusals are tested first, so a failure held by the same outcome is left out of the text.
    // With 4998 of 5000 deleted and 2 refused it reads "清除未完成:已清除 4998/5000,2 条记录未能删除:" plus the
    // first refusal.
    if (outcome.refused > 0)
        return QStringLiteral("清除未完成:%1,%2 条记录未能删除:")
                   .arg(clearedText(outcome.deleted, outcome.total))
                   .arg(outcome.refused) +
               outcome.firstRefusal;
    if (!outcome.failure.isEmpty())
        return outcome.deleted > 0 ? QStringLiteral("清除中断:%1,")
                                             .arg(clearedText(outcome.deleted, outcome.total)) +
                                         outcome.failure
                                   : outcome.failure;
    return QStringLiteral("删除完毕!");
}

bool running() {
    return g_running;
}

}  // namespace clearing
