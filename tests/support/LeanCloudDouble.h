#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// The LeanCloud REST API 1.1 on 127.0.0.1, as the real service answers where the
// application relies on it. Start one per test (it listens on a free port), point the
// settings at it with install(), and read back what arrived with received().
//
//   POST /1.1/users                 201 {sessionToken, createdAt, objectId}; 200/201 when
//                                   username/password is missing, 217/218 when it holds
//                                   white space, 125 for an e-mail without "@", 202 taken
//                                   user name, 203 taken e-mail
//   POST /1.1/login                 200 {username, email, …, objectId, createdAt,
//                                   updatedAt, sessionToken}; 211 unknown account, 210
//                                   wrong password, 219 once the account is locked (after
//                                   lockoutAfter() failed logins in a row; 7 at first)
//   POST /1.1/requestPasswordReset  200 {}; 204 without e-mail, 205 unknown e-mail;
//                                   unlocks the account
//   POST /1.1/classes/<Class>       201 {objectId, createdAt} and Location; the fields are
//                                   stored as sent, plus objectId, createdAt, updatedAt
//   GET  /1.1/classes/<Class>?where=<JSON>&limit=<n>
//   &order=<k1,-k2>&skip=<n>&count=1
//                                   200 {"results":[…]} in the order written, or by the
//                                   keys of order ("-" descending); where is equality on
//                                   each key, or {"$gt"|"$gte"|"$lt"|"$lte"|"$ne": v};
//                                   limit 1..1000 is honoured, anything else (or none)
//                                   means 100 (0 with count=1: no results); count=1 adds
//                                   "count" of all matches; 404 code 101 for a class
//                                   never written; 400 code 107 for a bad where
//   DELETE /1.1/classes/<Class>/<id>  200 {}, also for an unknown id (404 code 101 after
//                                   setMissingDeleteIs404(true)); 404 code 101 for a
//                                   class never written
//   POST /1.1/batch                 200 [{"success":{}} | {"error":{code,error}}, …] in
//                                   request order (DELETE items only); 400 code 107 when
//                                   "requests" is not an array
//
// Every request needs X-LC-Id == kAppId and X-LC-Key == kAppKey, else 401
// {"code":401,"error":"Unauthorized."}. Refusals are HTTP 400 {"code","error"} with the
// service's (English) texts. All functions are thread-safe; records and received
// requests live in memory only.
class LeanCloudDouble {
public:
    static const QString kAppId;   // 33 characters
    static const QString kAppKey;  // 24 characters

    // One request as it arrived.
    struct Request {
        QString method;
        QString path;                                  // without the query
        QByteArray target;                             // path and query exactly as sent
        QMap<QString, QString> query;                  // decoded query keys
        QList<QPair<QByteArray, QByteArray>> headers;  // as sent, sorted by name
        QByteArray body;
        int remotePort = 0;  // the client's port: a new one shows a new connection

        // The value of a header (names compare without case); empty when absent.
        QByteArray header(const QByteArray& name) const;
        // The body read as JSON (object or array); undefined when it is not JSON.
        QJsonValue json() const;
    };

    LeanCloudDouble();
    ~LeanCloudDouble();
    LeanCloudDouble(const LeanCloudDouble&) = delete;
    LeanCloudDouble& operator=(const LeanCloudDouble&) = delete;

    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    int port() const;
    // Points ServiceSettings::current() at this double: base address, id and key.
    void install() const;

    // --- Accounts --------------------------------------------------------------
    // Adds (or replaces) an account; the e-mail defaults to the user name.
    void addUser(const QString& username, const QString& password, const QString& email = {});
    bool hasUser(const QString& username) const;
    QString passwordOf(const QString& username) const;  // empty for an unknown account
    // Every session token handed out so far (registrations and logins).
    QStringList sessionTokens() const;
    // Failed logins in a row after which the account is locked (0: never).
    void setLockoutAfter(int failures);

    // --- Records ---------------------------------------------------------------
    // Stores a record as a client would; returns its objectId. createdAt (an ISO text)
    // is set unless `fields` carries one.
    QString addRecord(const QString& className, const QJsonObject& fields);
    // Stores many records at once (one lock), each as addRecord would.
    void addRecords(const QString& className, const QList<QJsonObject>& records);
    // The records of a class in the order written (with objectId and createdAt); only
    // those whose `field` equals `value` when a field is given.
    QList<QJsonObject> records(const QString& className, const QString& field = {},
                               const QString& value = {}) const;
    bool removeRecord(const QString& className, const QString& objectId);
    // Forgets every record; every class then counts as never written.
    void clearRecords();

    // --- Faults ----------------------------------------------------------------
    // Requests to `path` (exact, without query) with `method` ("" for any) get this
    // status and body instead of the normal answer; `times` < 0 means until cleared;
    // the first `after` of them are answered normally.
    void failPath(const QString& method, const QString& path, int httpStatus,
                  const QByteArray& body, int times = -1, int after = 0);
    // The same with the service's refusal for `code`: {"code","error"} with HTTP 400
    // (401 for code 401, 404 for code 101).
    void failPathWithCode(const QString& method, const QString& path, int code, int times = -1);
    void clearFailures();
    // Requests to `path` wait without answering until releaseHung() (or the end of the
    // double); they are then answered normally. The first `after` are not held.
    void hangPath(const QString& method, const QString& path, int after = 0);
    void releaseHung();
    // Answers to `path` (as they would be, faults included) are sent one byte every
    // `intervalMs`, after the headers, until the body is complete, the client goes away
    // or the double ends.
    void tricklePath(const QString& method, const QString& path, int intervalMs);
    // Deleting this record is refused (as a batch item error, or as the DELETE's reply).
    void refuseDelete(const QString& objectId, int code, const QString& error);
    void setMissingDeleteIs404(bool on);

    // --- What arrived ----------------------------------------------------------
    QList<Request> received() const;
    // Those with `method` ("" for any) whose path starts with `pathPrefix`.
    QList<Request> received(const QString& method, const QString& pathPrefix) const;
    void clearReceived();

    // The service's usual text for a refusal code.
    static QString errorText(int code);

    struct State;

private:
    std::unique_ptr<State> d;
};
