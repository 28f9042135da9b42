#pragma once

#include <QString>

#include <functional>

// The cloud account's mirror of extracted materials. The REST client that sends
// the records plugs in through setSynchronousUploader(); while none is installed a
// record goes nowhere and its completion is never called.
namespace leancloud {

using Completion = std::function<void(bool ok, const QString& message)>;

// One SynchronousObject record. Free-text fields arrive already wrapped with
// global::encode_base64; the keys and the account are plain.
struct SynchronousFields {
    QString homeurl;
    QString imageurl;
    QString name;
    QString sourceKey;
    QString taskKey;
    QString taskName;
    QString url;
    QString username;
};

using SynchronousUploader = std::function<void(const SynchronousFields&, Completion)>;
void setSynchronousUploader(SynchronousUploader uploader);

void createSynchronousObject(const QString& homeurl, const QString& imageurl,
                             const QString& name, Completion callback, const QString& key,
                             const QString& taskKey, const QString& taskName,
                             const QString& url, const QString& username);

// One TaskGroupObject record: a task group created on this client. The name is
// plain here; the uploader wraps it for the wire.
struct TaskGroupFields {
    QString key;
    QString name;
    QString username;
};

using TaskGroupUploader = std::function<void(const TaskGroupFields&, Completion)>;
void setTaskGroupUploader(TaskGroupUploader uploader);

// Hands a new task group to the cloud. While no uploader is installed the group goes
// nowhere and the callback is never called.
void createTaskGroupObject(const QString& key, const QString& name, Completion callback,
                           const QString& username);

}  // namespace leancloud
