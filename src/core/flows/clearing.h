#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "core/cloud/leancloud.h"

// The three clearings of the clear-data menu: all local data, only the downloaded
// files, and the account's synchronised materials in the cloud. The two local ones end
// with a notice whose button closes the application. The questions, the mask and the
// notices go through UiPort; the files are removed by dataClearing::removeFiles.
namespace clearing {

// The menu values.
inline constexpr const char* kAll = "清除所有数据";
inline constexpr const char* kFiles = "仅清除下载过的视频";
inline constexpr const char* kCloud = "清除云端同步历史记录";

enum class Action { All, Files, Cloud };
// The clearing of a menu value (none for any other value); the one mapping of the
// values to clearings.
std::optional<Action> actionOf(const QString& value);

// Runs the flow of a menu value; any other value does nothing.
void onMenu_delete(const QString& value);

// The local clearings: every material's cover and video file, and with `tables` both
// tables in one transaction; then the notice and the exit (the environment's).
void clearLocal(bool tables);

// The cloud clearing. Without an account it opens the login page and clears nothing;
// `afterLogin` runs when that page has closed.
void clearCloud(std::function<void()> afterLogin = {});

// The progress line of the cloud clearing ("已清除 300/5230").
QString clearedText(int deleted, int total);
// What the cloud clearing says at its end: "删除完毕!"; the failure as it is when
// nothing was deleted; "清除中断:已清除 n/t," and the failure after a part; with
// refused records "清除未完成:已清除 n/t,k 条记录未能删除:" and the first refusal.
QString cloudOutcomeText(const leancloud::Clearing& outcome);

// True while a clearing runs (its mask is up).
bool running();

}  // namespace clearing
