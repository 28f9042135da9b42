/*
 * Hands a save folder to the continuation: at once when one is given, even an empty text,
 * otherwise by way of the UiPort.
 */
#include "core/saveBrowse.h"

#include "core/Global.h"
#include "core/UiPort.h"

namespace saveBrowse {
void getSaveDirCall(const std::optional<QString>& folder,
                    std::function<void(const QString&)> continuation) {
    if (folder) {
        continuation(*folder);
        return;
    }
    UiPort::current()->askSaveFolder(global::defaultDocumentDir.value_or(QString()),
                                     std::move(continuation));
}
}  // namespace saveBrowse
