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

}  // namespace leancloud
