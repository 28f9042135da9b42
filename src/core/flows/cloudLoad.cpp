/*
 * Loads an account's cloud records into the database in two listings, materials first and task
 * groups after them. One Load is shared by the callbacks, which keep it alive until finish reports
 * its outcome. Each page is stored and counted before the next is asked for, and a page that
 * cannot be stored stops the listing. A started load ends through finish, which frees g_running,
 * takes the mask down and calls the caller's handler.
 */
#include "core/flows/cloudLoad.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/app/Global.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/cloud/cloudImport.h"
#include "core/cloud/leancloud.h"
#include "core/flows/cloudMask.h"
#include "core/store/Database.h"

namespace cloudLoad {

namespace {

const QString kMaskText = QStringLiteral("加载中...");

bool g_running = false;

struct Load {
    QString username;
    std::function<void(const Outcome&)> finished;
    Outcome outcome;
    int materialsTotal = -1;  // the first class's count, once known
    int groupsTotal = -1;
    int materialsReceived = 0;
    int groupsReceived = 0;
    QString storeError;  // a page that could not be stored ends the load with this
};

void updateTotals(Load& load) {
    // A total still at -1 gives way to the received count. With 3000 of 5000 materials in and the
    // groups not yet listed, this gives 5000 + 0, so the line reads 3000/5000 and grows once the
    // group count is known. The maximum also keeps received from exceeding the total.
    const int materials = std::max(load.materialsTotal, load.materialsReceived);
    const int groups = std::max(load.groupsTotal, load.groupsReceived);
    load.outcome.received = load.materialsReceived + load.groupsReceived;
    load.outcome.total = materials + groups;
}

void finish(const std::shared_ptr<Load>& load, const QString& failure) {
    // Freed before the handler runs, so the handler can start another load.
    g_running = false;
    Outcome& out = load->outcome;
    // Needed again here: a page that failed to store has set its class's total without reaching
    // showProgress.
    updateTotals(*load);
    if (!failure.isEmpty()) {
        out.failure =
            out.received > 0
                ? QStringLiteral("同步中断:%1,").arg(progressText(out.received, out.total)) +
                      failure
                : failure;
    }
    UiPort::current()->dismissNotice();
    if (!out.failure.isEmpty()) UiPort::current()->toast(out.failure);
    if (load->finished) load->finished(out);
}

// Stores one page; false (with the load's storeError set) when the database failed.
bool store(Load& load, const QJsonArray& records, bool materials) {
    if (!global::db) {
        load.storeError = QStringLiteral("数据库错误:数据库没有打开");
        return false;
    }
    const cloudImport::Outcome stored =
        materials ? cloudImport::importSynchronousObjects(*global::db, records)
                  : cloudImport::importTaskGroupObjects(*global::db, records);
    if (!stored.error.isEmpty()) {
        global::logFailure(stored.error);
        load.storeError = QStringLiteral("数据库错误:") + stored.error;
        return false;
    }
    load.outcome.groupsAdded += stored.groupsAdded;
    load.outcome.materialsAdded += stored.materialsAdded;
    // A set, so a group whose materials are spread over several pages is kept once.
    load.outcome.materialGroups.unite(stored.materialGroups);
    return true;
}

void showProgress(Load& load) {
    updateTotals(load);
    cloudMask::show(kMaskText + u'\n' + progressText(load.outcome.received, load.outcome.total));
}

leancloud::PageHandler pageHandler(const std::shared_ptr<Load>& load, bool materials) {
    return [load, materials](const QJsonArray& records, int total, leancloud::Next next) {
        (materials ? load->materialsTotal : load->groupsTotal) = total;
        // The received count grows only after this succeeds, so a page that failed to store does
        // not count as arrived.
        if (!store(*load, records, materials)) {
            next(false);
            return;
        }
        (materials ? load->materialsReceived : load->groupsReceived) += int(records.size());
        showProgress(*load);
        next(true);
    };
}

void loadGroups(const std::shared_ptr<Load>& load) {
    // Uses the same Load as the materials, so both classes add up in one progress line and one
    // outcome.
    leancloud::listAllRecords(QStringLiteral("TaskGroupObject"), load->username,
                              pageHandler(load, false), [load](const QString& failure) {
                                  finish(load, failure.isEmpty() ? load->storeError : failure);
                              });
}

}  // namespace

QString progressText(int received, int total) {
    return QStringLiteral("已同步 %1/%2").arg(received).arg(total);
}

void start(const QString& username, std::function<void(const Outcome&)> finished) {
    if (g_running || !global::db) return;
    g_running = true;
    auto load = std::make_shared<Load>();
    load->username = username;
    load->finished = std::move(finished);
    cloudMask::show(kMaskText);
    leancloud::listAllRecords(QStringLiteral("SynchronousObject"), username,
                              pageHandler(load, true), [load](const QString& failure) {
                                  // An empty failure alone does not mean success: a page that
                                  // could not be stored leaves its reason in storeError, and the
                                  // groups must not be listed then.
                                  const QString reason =
                                      failure.isEmpty() ? load->storeError : failure;
                                  if (!reason.isEmpty())
                                      finish(load, reason);
                                  else
                                      loadGroups(load);
                              });
}

bool running() {
    return g_running;
}

}  // namespace cloudLoad
