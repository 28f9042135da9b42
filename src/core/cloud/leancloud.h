#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>

#include "core/app/BasicClass.h"

// The cloud account's client: every account, session, synchronisation and feedback
// operation is one function here. Each builds one request to the LeanCloud REST API
// 1.1 (address and the two application headers from the service settings), returns at
// once and calls its callback once, on the interface thread, when the reply has been
// read. Nothing is cached and no session is kept: every request is authorised by the
// application id and key alone.
namespace leancloud {

// Outcome of the calls that report a flag and a message (see each call).
using Completion = std::function<void(bool ok, const QString& message)>;

// Why the cloud settings cannot be used (missing, or an address that is not HTTPS on
// a host other than the loopback), in words for the user; empty when they can. A call
// made while this is not empty sends nothing and ends through its failure path with
// this text.
QString settingsProblem();

// Largest reply body read from the service; a larger reply fails through the network
// reading. A request that receives nothing for ServiceSettings::cloudStallTimeoutMs,
// or has not ended ServiceSettings::cloudDeadlineMs after it was sent, fails the same
// way.
inline constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

// Ends every request in flight that a caller waits for behind its loading mask (all
// but the background uploads of materials and groups and the periodic session check).
// Each ends through its operation's failure path with the message kCancelled; a
// request sent after this call (by a callback, for instance) is not affected.
void cancelWaiting();
inline const QString kCancelled = QStringLiteral("已取消");

// --- Accounts ------------------------------------------------------------------
// true and "" on success; false and "错误:" + the reading's message on a refusal, or
// the network reading's message alone. A login succeeds only on the service's user
// object for `account` (with its session token and objectId); any other 2xx reply is a
// failure of the network reading.
void registerUsername(Completion callback, const QString& password, const QString& account);
void loginUsername(Completion callback, const QString& password, const QString& account);
void forgetPassWord(Completion callback, const QString& email);

// --- Client sessions (LoginObject records) --------------------------------------
// A client entry: title = the record's os, value = its only, objectId = its objectId,
// isCheck false.
using ExistsCallback = std::function<void(bool exists)>;
void isExistLoginObject(const QString& only, ExistsCallback callback);  // "&limit=10"
void isWriteLoginObject(const QString& only, ExistsCallback callback);  // no limit
// Entries of the account in reply order; `full` when there are 4 or more; `listed`
// when an entry's only equals `only`. `failure` is empty on success; when the query
// fails the lists are empty and `failure` holds the network reading's message.
using LoadLoginCallback = std::function<void(const QList<BasicClass>& entries, bool full,
                                             bool listed, const QString& failure)>;
void loadLoginObject(LoadLoginCallback callback, const QString& only, const QString& account);
// (false, "") when a record of this client existed already (nothing is written);
// (true, "") when written; (true, message) when writing failed.
void createLoginObject(Completion callback, const QString& only, const QString& os,
                       const QString& account);
// Called without values once the request has ended, whatever its outcome.
void deleteLoginObject(const QString& objectId, std::function<void()> callback);

// --- Synchronisation records ---------------------------------------------------
// Free-text fields arrive already wrapped with global::encode_base64; keys and the
// account are plain. (true, "") on success; (true, message) on failure.
void createSynchronousObject(const QString& homeurl, const QString& imageurl, const QString& name,
                             Completion callback, const QString& key, const QString& taskKey,
                             const QString& taskName, const QString& url, const QString& username);
// Wraps the name and the empty cover text itself. (true, "") / (true, message).
void createTaskGroupObject(const QString& key, const QString& name, Completion callback,
                           const QString& username);
// The reply's "results" (records as JSON objects, in reply order), "&limit=1000". An
// absent class (HTTP 404, code 101) is an empty listing. `failure` is empty on success.
using LoadRecordsCallback = std::function<void(const QJsonArray& results, const QString& failure)>;
void loadSynchronousObject(LoadRecordsCallback callback, const QString& username);
void loadTaskGroupObject(LoadRecordsCallback callback, const QString& username);
// Loads the account's records, then deletes them in one batch. `failure` is empty when
// the batch was accepted, or when there was nothing to delete: no batch is sent then.
void deleteSynchronousObject(std::function<void(const QString& failure)> callback,
                             const QString& username);

// What the user deleted on this client, deleted in the cloud too, so that the next
// cloud load does not bring it back: the records are looked up by key and account,
// then deleted in one batch (none is sent when nothing was found). These run in the
// background: cancelWaiting() leaves them alone. `done` gets the empty text when every
// record is gone (or there was none), the reason in the user's words otherwise.
// The account's SynchronousObject records of the material `materialKey`.
void deleteMaterialRecords(const QString& materialKey, const QString& username,
                           std::function<void(const QString& failure)> done);
// The account's TaskGroupObject records of the group `groupKey` and the
// SynchronousObject records of its materials.
void deleteGroupRecords(const QString& groupKey, const QString& username,
                        std::function<void(const QString& failure)> done);

// --- Feedback ------------------------------------------------------------------
// Fields username, idea, os "windows", myapp_version "1.0". (true, "") on success;
// (true, the record reading's message without prefix) on a refusal; (true, the
// network reading's message) without a usable reply: a non-empty message is a failure.
void createFeedBackObject(const QString& idea, Completion callback, const QString& username);

}  // namespace leancloud
