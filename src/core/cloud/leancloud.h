#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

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
// host = its host ("" when the record has none: other clients do not write it),
// loggedInMs = its updatedAt, else its createdAt (0 when neither is a time), isCheck
// false.
using ExistsCallback = std::function<void(bool exists)>;
void isExistLoginObject(const QString& only, ExistsCallback callback);  // "&limit=10"
void isWriteLoginObject(const QString& only, ExistsCallback callback);  // no limit
// Entries of the account in reply order; `full` when there are 4 or more; `listed`
// when an entry's only equals `only`. `failure` is empty on success; when the query
// fails the lists are empty and `failure` holds the network reading's message.
using LoadLoginCallback = std::function<void(const QList<BasicClass>& entries, bool full,
                                             bool listed, const QString& failure)>;
void loadLoginObject(LoadLoginCallback callback, const QString& only, const QString& account);
// Writes this client's record {username, os, only, host}, host being the environment's
// host name. (false, "") when a record of this client existed already: it is kept as
// it is (nothing is written, so its time stays that of the login that wrote it; a
// logout deletes the record, so the next login writes a new one); (true, "") when
// written; (true, message) when writing failed.
void createLoginObject(Completion callback, const QString& only, const QString& os,
                       const QString& account);
// `callback` gets "" once the record is gone, or the reason in the user's words when
// the service did not delete it (or could not be reached).
void deleteLoginObject(const QString& objectId,
                       std::function<void(const QString& failure)> callback);

// --- Synchronisation records ---------------------------------------------------
// Free-text fields arrive already wrapped with global::encode_base64; keys and the
// account are plain. (true, "") on success; (true, message) on failure.
void createSynchronousObject(const QString& homeurl, const QString& imageurl, const QString& name,
                             Completion callback, const QString& key, const QString& taskKey,
                             const QString& taskName, const QString& url, const QString& username);
// Wraps the name and the empty cover text itself. (true, "") / (true, message).
void createTaskGroupObject(const QString& key, const QString& name, Completion callback,
                           const QString& username);
// The reply's "results" (records as JSON objects, in reply order), "&limit=1000": one
// page at most (listAllRecords reads them all). An absent class (HTTP 404, code 101) is
// an empty listing. `failure` is empty on success.
using LoadRecordsCallback = std::function<void(const QJsonArray& results, const QString& failure)>;
void loadSynchronousObject(LoadRecordsCallback callback, const QString& username);
void loadTaskGroupObject(LoadRecordsCallback callback, const QString& username);
// Loads the account's records (one page), then deletes them in one batch; the cloud
// clearing uses clearSynchronousObjects, which deletes them all. `failure` is empty when
// the batch was accepted, or when there was nothing to delete: no batch is sent then.
void deleteSynchronousObject(std::function<void(const QString& failure)> callback,
                             const QString& username);

// --- Whole listings ------------------------------------------------------------
// The service answers at most kPageSize records per query; these page through all of
// an account's records. Their requests are cancellable like the others behind a mask.
inline constexpr int kPageSize = 1000;
// Deletions per batch request (the service's recommendation).
inline constexpr int kBatchSize = 100;
// Pages one listing reads at most; a listing that still has more then fails.
inline constexpr int kMaxPages = 1000;

// Called once by a page's handler: true reads on, false ends the listing there.
using Next = std::function<void(bool more)>;
// One page: its records, and how many records the account has in the class (the
// first page's "count"; -1 when the service did not say). Call `next` once, at once or
// later.
using PageHandler = std::function<void(const QJsonArray& records, int total, Next next)>;
// Lists the account's records of `className` in objectId order: the first page asks
// "where username, order=objectId, limit=1000, count=1", each further page those after
// the largest objectId read. A page shorter than the limit is the last. Records at or
// before that objectId again (a service that ignores the condition) are left out, and
// a full page without a new one fails rather than asking again; so does a listing of
// more than kMaxPages pages. `done` gets the empty text at the end (or when the
// handler stopped), the failure in the user's words otherwise (a class never written
// is an empty listing).
void listAllRecords(const QString& className, const QString& username, PageHandler onPage,
                    std::function<void(const QString& failure)> done);

// What a deletion in batches achieved.
struct Deletion {
    int deleted = 0;       // items the service answered with success
    int refused = 0;       // items it answered with an error
    QString firstRefusal;  // the first refused item's message ("错误:" + its text)
    QString failure;       // a batch that failed whole; the following ones were not sent
};
// Deletes the records of `className` with these objectIds, kBatchSize per batch, one
// batch after the other; `progress` gets the number deleted so far after each batch.
void deleteInBatches(const QString& className, const QStringList& objectIds,
                     std::function<void(int deleted)> progress,
                     std::function<void(const Deletion&)> done);

// What a clearing of the account's materials achieved.
struct Clearing : Deletion {
    int total = 0;  // records of the account (the listing's count, or those listed)
};
using ClearProgress = std::function<void(int deleted, int total)>;
// Deletes every SynchronousObject record of the account: each page of the listing is
// deleted in batches before the next page is read. `failure` holds the listing's or a
// whole batch's failure; refused items are counted and the clearing goes on.
void clearSynchronousObjects(const QString& username, ClearProgress progress,
                             std::function<void(const Clearing&)> done);

// What the user deleted on this client, deleted in the cloud too, so that the next
// cloud load does not bring it back: the records are listed by key and account a page
// at a time, as listAllRecords does, and each page is deleted in batches of kBatchSize.
// These run in the background: cancelWaiting() leaves them alone.
// The account's SynchronousObject records of the material `materialKey`. `done` gets
// the empty text when every record is gone (or there was none), the reason in the
// user's words otherwise (deletionFailure).
void deleteMaterialRecords(const QString& materialKey, const QString& username,
                           std::function<void(const QString& failure)> done);
// The SynchronousObject records of the account's materials of the group `groupKey`,
// then (when all of them are gone) the group's TaskGroupObject records. `progress` gets
// the records deleted and listed so far after each batch; `done` what was achieved,
// refused items counted as clearing counts them.
void deleteGroupRecords(const QString& groupKey, const QString& username, ClearProgress progress,
                        std::function<void(const Clearing&)> done);
// What a deletion's outcome tells the user: empty when it achieved everything, else the
// failure, or how many records were refused and the first refusal.
QString deletionFailure(const Clearing& outcome);

// --- Feedback ------------------------------------------------------------------
// Fields username, idea, os "windows", myapp_version "1.0". (true, "") on success;
// (true, the record reading's message without prefix) on a refusal; (true, the
// network reading's message) without a usable reply: a non-empty message is a failure.
void createFeedBackObject(const QString& idea, Completion callback, const QString& username);

}  // namespace leancloud
