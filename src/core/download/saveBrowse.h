#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace saveBrowse {
// With a folder, continues with it at once; with none, asks the user (pre-filled
// with the documents folder) and continues only when a folder is confirmed.
void getSaveDirCall(const std::optional<QString>& folder,
                    std::function<void(const QString&)> continuation);
}  // namespace saveBrowse
