/*
 * Settles the save folder: a given one runs the continuation before the call returns, otherwise
 * the continuation is handed to the folder question.
 */
#include "core/download/saveBrowse.h"

#include "core/app/Global.h"
#include "core/app/UiPort.h"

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
