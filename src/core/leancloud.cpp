/*
 * Each create call packs its arguments into a record and passes it, with the callback, to the
 * uploader its process-wide slot holds at that moment.
 */
#include "core/leancloud.h"

namespace leancloud {
namespace {
// Built empty on first use, so even a setter called during static initialisation finds it ready.
SynchronousUploader& uploader() {
    static SynchronousUploader u;
    return u;
}
TaskGroupUploader& groupUploader() {
    static TaskGroupUploader u;
    return u;
}
}  // namespace

void setSynchronousUploader(SynchronousUploader u) { uploader() = std::move(u); }

void createSynchronousObject(const QString& homeurl, const QString& imageurl,
                             const QString& name, Completion callback, const QString& key,
                             const QString& taskKey, const QString& taskName,
                             const QString& url, const QString& username) {
    if (!uploader()) return;
    // Filled by position, key landing in sourceKey: all eight are QString, so a swapped pair would
    // still compile.
    uploader()(SynchronousFields{homeurl, imageurl, name, key, taskKey, taskName, url, username},
               std::move(callback));
}

// Replaces any earlier uploader; an empty function uninstalls it.
void setTaskGroupUploader(TaskGroupUploader u) { groupUploader() = std::move(u); }

void createTaskGroupObject(const QString& key, const QString& name, Completion callback,
                           const QString& username) {
    if (!groupUploader()) return;
    groupUploader()(TaskGroupFields{key, name, username}, std::move(callback));
}

}  // namespace leancloud
