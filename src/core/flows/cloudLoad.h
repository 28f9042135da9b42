#pragma once

#include <QSet>
#include <QString>

#include <functional>

// The cloud load of "同步云数据": the account's synchronised materials (with their
// groups), then its task-group records, read page by page (leancloud::listAllRecords)
// and stored page by page, each page in one transaction (cloudImport), so a load that
// stops keeps what arrived. The mask shows "加载中..." and, once the first page is in,
// the progress over both classes ("已同步 3000/5230"); Esc or "取消" on it stops the load.
namespace cloudLoad {

struct Outcome {
    int received = 0;              // records read, both classes
    int total = 0;                 // records the account has, as far as known
    int groupsAdded = 0;           // rows stored
    int materialsAdded = 0;        // rows stored
    QSet<QString> materialGroups;  // the keys of the groups that received materials
    // Empty when everything arrived; otherwise what was shown to the user: the
    // failure as it is when nothing had arrived, else "同步中断:已同步 n/t," and the
    // failure.
    QString failure;
};

// The progress line under the mask.
QString progressText(int received, int total);

// Starts the load for `username` (nothing when one runs already or there is no
// database: `finished` is not called then). At the end the mask goes, a failure shows
// as a notice, and `finished` runs with the outcome.
void start(const QString& username, std::function<void(const Outcome&)> finished);

// Whether a load runs.
bool running();

}  // namespace cloudLoad
