#include "core/cloud/leancloud.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/cloud/cloudReply.h"
#include "core/net/encode.h"
#include "core/net/http.h"
#include "core/net/json.h"
#include "core/net/netError.h"

namespace leancloud {
namespace {

using cloudReply::Expect;
using cloudReply::Outcome;
using cloudReply::Reading;
using Kind = cloudReply::Outcome::Kind;
using Done = std::function<void(const Outcome&)>;

const QString kErrorPrefix = QStringLiteral("错误:");
const QString kReplied = QStringLiteral("回应.......");

// One request of an operation.
struct Call {
    QString name;  // names the operation in the log
    QByteArray verb;
    QString path;  // after the base address, with its query
    QByteArray body;
    Reading reading = Reading::Network;
    Expect expect = Expect::Nothing;
    bool logReplyBody = false;  // never for replies that carry a session token
    QString username;           // the account a login sends (Expect::User)
    bool cancellable = true;    // false for the background calls
    // When set, receives the reply's body (the listings read "count", the batches count
    // their refused items).
    std::shared_ptr<QByteArray> replyBody;
};

// The cancellation token of the requests a caller waits for: made at its first use;
// cancelWaiting() destroys it, which aborts them, and the next request makes a new one.
QObject*& tokenSlot() {
    static QObject* token = nullptr;
    return token;
}

QObject* cancelToken() {
    QObject*& token = tokenSlot();
    if (!token) token = new QObject();
    return token;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString problemOf(const ServiceSettings& s) {
    if (s.cloudBaseUrl.isEmpty() || s.cloudAppId.isEmpty() || s.cloudAppKey.isEmpty())
        return QStringLiteral(
            "未配置云服务:请在 services.ini 的 [cloud] 中填写 base_url、app_id 和 app_key");
    const QUrl base(s.cloudBaseUrl, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || base.hasQuery() || base.hasFragment())
        return QStringLiteral("云服务地址无效:请检查 services.ini 的 [cloud] base_url");
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https")) return {};
    if (scheme == QLatin1String("http") && isLoopbackHost(base.host())) return {};
    return QStringLiteral(
        "云服务地址必须以 https:// 开头,否则账号和密码会以明文传输:请检查 services.ini 的 "
        "[cloud] base_url");
}

// The JSON text of one value, escaped as JSON requires.
QByteArray jsonText(const QString& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);  // without the brackets
}

// A compact JSON object with its fields in the given order (QJsonObject would sort
// them).
QByteArray orderedObject(std::initializer_list<std::pair<const char*, QString>> fields) {
    QByteArray text = "{";
    for (const auto& [name, value] : fields) {
        if (text.size() > 1) text += ',';
        text += jsonText(QLatin1String(name)) + ':' + jsonText(value);
    }
    return text + '}';
}

// "?where=" and the percent-encoded JSON object that matches `field` to `value`.
QString whereQuery(const QString& field, const QString& value) {
    const QByteArray where =
        QJsonDocument(QJsonObject{{field, value}}).toJson(QJsonDocument::Compact);
    return QStringLiteral("?where=") + encode::encodeComponent(QString::fromUtf8(where));
}

void log(const Call& call, const Outcome& outcome, const QByteArray& body) {
    switch (outcome.kind) {
        case Kind::Success: {
            QString line = call.name + kReplied;
            if (call.logReplyBody) line += QString::fromUtf8(body);
            qInfo().noquote() << line;
            if (outcome.absentClass)
                qInfo().noquote() << call.name + QStringLiteral(":云端还没有这类记录,按空列表处理");
            if (outcome.skipped > 0)
                qWarning().noquote()
                    << call.name + QStringLiteral(":跳过了%1条不是对象的记录").arg(outcome.skipped);
            break;
        }
        case Kind::Refused:
            qWarning().noquote() << kErrorPrefix + outcome.message;
            break;
        case Kind::Network:
            qWarning().noquote() << outcome.message;
            break;
    }
}

// Ends an operation without sending anything, on a later turn of the event loop.
void failLater(const Call& call, const QString& message, const Done& done) {
    Outcome outcome;
    outcome.kind = Kind::Network;
    outcome.message = message;
    qWarning().noquote() << call.name + QLatin1Char(':') + message;
    QTimer::singleShot(0, [outcome, done] { done(outcome); });
}

// Sends one request with a client of its own and hands the read outcome to `done`,
// once, on this thread.
void send(const Call& call, Done done) {
    const ServiceSettings settings = ServiceSettings::current();
    const QString problem = problemOf(settings);
    if (!problem.isEmpty()) {
        failLater(call, problem, done);
        return;
    }
    const QUrl url =
        QUrl::fromEncoded((settings.cloudBaseUrl + call.path).toUtf8(), QUrl::StrictMode);
    if (!url.isValid()) {
        failLater(call, netError::requestError(QStringLiteral("请求地址无效")), done);
        return;
    }

    // The three headers of every request. Qt's client adds Host, Content-Length,
    // Connection, Accept-Encoding, Accept-Language and User-Agent by itself and cannot be
    // told to leave them out; none of them carries a session or a secret.
    net::Request request;
    request.method = call.verb;
    request.url = url;
    request.headers = {{"X-LC-Id", settings.cloudAppId.toUtf8()},
                       {"X-LC-Key", settings.cloudAppKey.toUtf8()},
                       {"Content-Type", "application/json"}};
    if (call.verb != "GET" && call.verb != "DELETE") request.body = call.body;
    // A redirect is a failure like any other status outside 200-299; no body (with a
    // password in it) is sent on to another address.
    request.redirects = net::Redirects::Refuse;
    // The stall time-out restarts with every byte; a reply that trickles is ended by
    // the overall deadline.
    request.stallMs = settings.cloudStallTimeoutMs;
    request.deadlineMs = settings.cloudDeadlineMs;
    request.maxBytes = kMaxReplyBytes;
    // Every request on a connection of its own.
    request.reuseConnection = false;

    net::Reply* reply = net::send(request);
    if (call.cancellable)
        QObject::connect(cancelToken(), &QObject::destroyed, reply, &net::Reply::cancel);

    const int stallSeconds = (settings.cloudStallTimeoutMs + 999) / 1000;
    QObject::connect(
        reply, &net::Reply::finished, [call, done, stallSeconds](const net::Result& r) {
            using End = net::Result::End;
            if (r.end == End::Cancelled) {
                Outcome outcome;
                outcome.kind = Kind::Network;
                outcome.message = kCancelled;
                qInfo().noquote() << call.name + QLatin1Char(':') + kCancelled;
                done(outcome);
                return;
            }
            int status = 0;
            QString failure;
            QByteArray body;
            switch (r.end) {
                case End::Deadline:
                case End::TooLarge:
                case End::TooSlow:
                case End::Unsupported:
                    failure = r.message;
                    break;
                case End::Stalled:
                case End::Network:
                    // Qt's own text names the address, which carries no secret here.
                    qWarning().noquote() << call.name + QLatin1Char(':') + r.detail;
                    failure = r.end == End::Stalled
                                  ? QStringLiteral("服务器%1秒没有回应").arg(stallSeconds)
                                  : netError::describe(r.code, 0);
                    break;
                default:
                    status = r.status;
                    body = r.body;
                    if (status <= 0) failure = netError::describe(r.code, 0);
                    break;
            }
            if (call.replyBody) *call.replyBody = body;
            const Outcome outcome =
                cloudReply::read(call.reading, call.expect, status, body, failure, call.username);
            log(call, outcome, body);
            done(outcome);
        });
}

// The text a failed outcome hands to a `(failure)` callback.
QString failureOf(const Outcome& outcome) {
    switch (outcome.kind) {
        case Kind::Success:
            break;
        case Kind::Refused:
            return kErrorPrefix + outcome.message;
        case Kind::Network:
            return outcome.message;
    }
    return {};
}

// Flag-and-message forms of the outcome.
void finishAccount(const Completion& callback, const Outcome& outcome) {
    if (callback) callback(outcome.kind == Kind::Success, failureOf(outcome));
}

// A record's creation reports true whatever happened; a refusal's message carries the
// "错误:" prefix only when `prefixRefusal`.
void finishRecord(const Completion& callback, const Outcome& outcome, bool prefixRefusal) {
    if (!callback) return;
    callback(true, outcome.kind == Kind::Refused && !prefixRefusal ? outcome.message
                                                                   : failureOf(outcome));
}

Call query(const QString& name, const QString& className, const QString& field,
           const QString& value, const QString& limit) {
    Call call;
    call.name = name;
    call.verb = "GET";
    call.path = QStringLiteral("/1.1/classes/") + className + whereQuery(field, value) + limit;
    call.expect = Expect::Results;
    return call;
}

Call create(const QString& name, const QString& className, QByteArray body, Reading reading) {
    Call call;
    call.name = name;
    call.verb = "POST";
    call.path = QStringLiteral("/1.1/classes/") + className;
    call.body = std::move(body);
    call.reading = reading;
    call.logReplyBody = true;
    return call;
}

void loadRecords(const QString& name, const QString& className, const QString& username,
                 LoadRecordsCallback callback) {
    send(
        query(name, className, QStringLiteral("username"), username, QStringLiteral("&limit=1000")),
        [callback](const Outcome& outcome) {
            if (!callback) return;
            if (outcome.kind == Kind::Success)
                callback(outcome.results, QString());
            else
                callback(QJsonArray(), outcome.message);
        });
}

void askLoginObject(const QString& name, const QString& only, const QString& limit,
                    bool cancellable, std::function<void(const Outcome&)> done) {
    Call call = query(name, QStringLiteral("LoginObject"), QStringLiteral("only"), only, limit);
    call.cancellable = cancellable;
    send(call, std::move(done));
}

// When the client of a session record last logged in: its updatedAt (the service
// keeps it; it equals createdAt unless a client touched the record), else createdAt.
qint64 loggedInMsOf(const QJsonObject& record) {
    for (const char* field : {"updatedAt", "createdAt"}) {
        const QDateTime time = QDateTime::fromString(json::text(record, field), Qt::ISODateWithMs);
        if (time.isValid()) return time.toMSecsSinceEpoch();
    }
    return 0;
}

// An upload that no mask waits for: the user's cancelling of a wait leaves it alone.
Call background(Call call) {
    call.cancellable = false;
    return call;
}

// One batch request that deletes the records at `paths` ("/1.1/classes/<class>/<id>").
Call batchDeletion(const QString& name, const QStringList& paths) {
    QByteArray requests;
    for (const QString& path : paths) {
        if (!requests.isEmpty()) requests += ',';
        requests += orderedObject({{"method", QStringLiteral("DELETE")}, {"path", path}});
    }
    Call call;
    call.name = name;
    call.verb = "POST";
    call.path = QStringLiteral("/1.1/batch");
    call.body = "{\"requests\":[" + requests + "]}";
    call.reading = Reading::Batch;
    call.expect = Expect::BatchItems;
    return call;
}

}  // namespace

QString settingsProblem() {
    return problemOf(ServiceSettings::current());
}

void cancelWaiting() {
    // Requests that the aborted ones' callbacks send get a new token.
    delete std::exchange(tokenSlot(), nullptr);
}

// --- Accounts ------------------------------------------------------------------

void registerUsername(Completion callback, const QString& password, const QString& account) {
    Call call;
    call.name = QStringLiteral("注册账号registerUsername");
    call.verb = "POST";
    call.path = QStringLiteral("/1.1/users");
    call.body = orderedObject({{"username", account}, {"password", password}, {"email", account}});
    call.reading = Reading::Account;
    send(call, [callback](const Outcome& outcome) { finishAccount(callback, outcome); });
}

void loginUsername(Completion callback, const QString& password, const QString& account) {
    Call call;
    call.name = QStringLiteral("登录账号loginUsername");
    call.verb = "POST";
    call.path = QStringLiteral("/1.1/login");
    call.body = orderedObject({{"username", account}, {"password", password}});
    call.reading = Reading::Login;
    call.expect = Expect::User;
    call.username = account;
    send(call, [callback](const Outcome& outcome) { finishAccount(callback, outcome); });
}

void forgetPassWord(Completion callback, const QString& email) {
    Call call;
    call.name = QStringLiteral("重置密码forgetPassWord");
    call.verb = "POST";
    call.path = QStringLiteral("/1.1/requestPasswordReset");
    call.body = orderedObject({{"email", email}});
    call.reading = Reading::Reset;
    send(call, [callback](const Outcome& outcome) { finishAccount(callback, outcome); });
}

// --- Client sessions -------------------------------------------------------------

void isExistLoginObject(const QString& only, ExistsCallback callback) {
    askLoginObject(QStringLiteral("查询客户端isExistLoginObject"), only,
                   QStringLiteral("&limit=10"), true, [callback](const Outcome& outcome) {
                       if (outcome.kind != Kind::Success) UiPort::current()->toast(outcome.message);
                       if (callback)
                           callback(outcome.kind == Kind::Success && !outcome.results.isEmpty());
                   });
}

void isWriteLoginObject(const QString& only, ExistsCallback callback) {
    askLoginObject(QStringLiteral("检查客户端isWriteLoginObject"), only, QString(), false,
                   [callback](const Outcome& outcome) {
                       if (callback)
                           callback(outcome.kind == Kind::Success && !outcome.results.isEmpty());
                   });
}

void loadLoginObject(LoadLoginCallback callback, const QString& only, const QString& account) {
    send(query(QStringLiteral("加载客户端loadLoginObject"), QStringLiteral("LoginObject"),
               QStringLiteral("username"), account, QString()),
         [callback, only](const Outcome& outcome) {
             if (!callback) return;
             if (outcome.kind != Kind::Success) {
                 callback({}, false, false, outcome.message);
                 return;
             }
             QList<BasicClass> entries;
             bool listed = false;
             for (const QJsonValue& value : outcome.results) {
                 const QJsonObject record = value.toObject();
                 BasicClass entry;
                 entry.title = json::text(record, "os");
                 entry.value = json::text(record, "only");
                 entry.objectId = json::text(record, "objectId");
                 entry.host = json::text(record, "host");
                 entry.loggedInMs = loggedInMsOf(record);
                 entry.isCheck = false;
                 if (entry.value == only) listed = true;
                 entries << entry;
             }
             const bool full = entries.size() >= 4;
             callback(entries, full, listed, QString());
         });
}

void createLoginObject(Completion callback, const QString& only, const QString& os,
                       const QString& account) {
    isExistLoginObject(only, [callback, only, os, account](bool exists) {
        if (exists) {
            if (callback) callback(false, QString());
            return;
        }
        const auto& hostName = global::environment().hostName;
        const QString host = hostName ? hostName() : QString();
        send(create(
                 QStringLiteral("创建LoginObject"), QStringLiteral("LoginObject"),
                 orderedObject({{"username", account}, {"os", os}, {"only", only}, {"host", host}}),
                 Reading::Record),
             [callback](const Outcome& outcome) { finishRecord(callback, outcome, true); });
    });
}

void deleteLoginObject(const QString& objectId,
                       std::function<void(const QString& failure)> callback) {
    Call call;
    call.name = QStringLiteral("删除客户端deleteLoginObject");
    call.verb = "DELETE";
    call.path = QStringLiteral("/1.1/classes/LoginObject/") + encode::encodeComponent(objectId);
    call.reading = Reading::Record;
    send(call, [callback](const Outcome& outcome) {
        if (callback) callback(failureOf(outcome));
    });
}

// --- Synchronisation records ---------------------------------------------------

void createSynchronousObject(const QString& homeurl, const QString& imageurl, const QString& name,
                             Completion callback, const QString& key, const QString& taskKey,
                             const QString& taskName, const QString& url, const QString& username) {
    send(background(create(QStringLiteral("创建SynchronousObject"),
                           QStringLiteral("SynchronousObject"),
                           orderedObject({{"username", username},
                                          {"name", name},
                                          {"task_name", taskName},
                                          {"task_key", taskKey},
                                          {"source_key", key},
                                          {"imageurl", imageurl},
                                          {"homeurl", homeurl},
                                          {"url", url}}),
                           Reading::Record)),
         [callback](const Outcome& outcome) { finishRecord(callback, outcome, true); });
}

void createTaskGroupObject(const QString& key, const QString& name, Completion callback,
                           const QString& username) {
    send(background(create(QStringLiteral("创建TaskGroupObject"), QStringLiteral("TaskGroupObject"),
                           orderedObject({{"username", username},
                                          {"name", global::encode_base64(name)},
                                          {"key", key},
                                          {"imageurl", global::encode_base64(QString())}}),
                           Reading::Network)),
         [callback](const Outcome& outcome) { finishRecord(callback, outcome, false); });
}

void loadSynchronousObject(LoadRecordsCallback callback, const QString& username) {
    loadRecords(QStringLiteral("加载SynchronousObject"), QStringLiteral("SynchronousObject"),
                username, std::move(callback));
}

void loadTaskGroupObject(LoadRecordsCallback callback, const QString& username) {
    loadRecords(QStringLiteral("加载TaskGroupObject"), QStringLiteral("TaskGroupObject"), username,
                std::move(callback));
}

void deleteSynchronousObject(std::function<void(const QString& failure)> callback,
                             const QString& username) {
    loadSynchronousObject(
        [callback](const QJsonArray& results, const QString& failure) {
            if (!failure.isEmpty()) {
                if (callback) callback(failure);
                return;
            }
            QStringList paths;
            for (const QJsonValue& record : results) {
                const QJsonValue objectId = record.toObject().value(QLatin1String("objectId"));
                if (objectId.isString())
                    paths << QStringLiteral("/1.1/classes/SynchronousObject/") +
                                 objectId.toString();
            }
            // The service does not say how it answers an empty batch: send none.
            if (paths.isEmpty()) {
                qInfo().noquote() << QStringLiteral("清空SynchronousObject:没有要删除的记录");
                if (callback) callback(QString());
                return;
            }
            const Call call = batchDeletion(QStringLiteral("清空SynchronousObject"), paths);
            qInfo().noquote() << QString::fromUtf8(call.body);
            send(call, [callback](const Outcome& outcome) {
                if (callback) callback(failureOf(outcome));
            });
        },
        username);
}

// --- Whole listings --------------------------------------------------------------

namespace {

// One listing that pages through a class of the account in objectId order.
struct Paging {
    QString name;
    QString className;
    QJsonObject where;        // the account, and any other field the records must hold
    bool background = false;  // not ended by cancelWaiting()
    PageHandler onPage;
    std::function<void(const QString&)> done;
    QString cursor;  // the largest objectId read so far; empty before the first page
    int pages = 0;
    int total = -1;
};

// The query of one page: the records matching `where` after the cursor (all of them on
// the first page, which also asks for their count), by objectId, kPageSize at a time.
QString pageQuery(QJsonObject where, const QString& cursor) {
    if (!cursor.isEmpty())
        where.insert(QStringLiteral("objectId"), QJsonObject{{QStringLiteral("$gt"), cursor}});
    const QByteArray text = QJsonDocument(where).toJson(QJsonDocument::Compact);
    QString query = QStringLiteral("?where=") + encode::encodeComponent(QString::fromUtf8(text)) +
                    QStringLiteral("&order=objectId&limit=%1").arg(kPageSize);
    if (cursor.isEmpty()) query += QStringLiteral("&count=1");
    return query;
}

// The "count" of a listing's reply; -1 when it has none.
int countOf(const QByteArray& body) {
    const QJsonValue count = QJsonDocument::fromJson(body).object().value(QLatin1String("count"));
    return count.isDouble() ? count.toInt(-1) : -1;
}

void endPaging(const Paging& paging, const QString& failure) {
    if (!failure.isEmpty()) qWarning().noquote() << paging.name + QLatin1Char(':') + failure;
    if (paging.done) paging.done(failure);
}

void nextPage(const std::shared_ptr<Paging>& paging) {
    if (paging->pages >= kMaxPages) {
        endPaging(*paging, QStringLiteral("云端记录超过%1页,已停止读取").arg(kMaxPages));
        return;
    }
    Call call;
    call.name = paging->name;
    call.verb = "GET";
    call.path = QStringLiteral("/1.1/classes/") + paging->className +
                pageQuery(paging->where, paging->cursor);
    call.expect = Expect::Results;
    call.replyBody = std::make_shared<QByteArray>();
    if (paging->background) call = background(call);
    const auto body = call.replyBody;
    send(call, [paging, body](const Outcome& outcome) {
        if (outcome.kind != Kind::Success) {
            if (paging->done) paging->done(outcome.message);
            return;
        }
        if (paging->pages++ == 0) paging->total = countOf(*body);
        // Records at or before the cursor came already (a service that ignores the
        // condition): they are left out, and a full page of nothing new ends the listing
        // instead of asking for it again.
        QJsonArray fresh;
        QString largest = paging->cursor;
        for (const QJsonValue& record : outcome.results) {
            const QJsonValue id = record.toObject().value(QLatin1String("objectId"));
            if (id.isString()) {
                const QString text = id.toString();
                if (!paging->cursor.isEmpty() && text <= paging->cursor) continue;
                if (text > largest) largest = text;
            }
            fresh.append(record);
        }
        // A page shorter than the limit is the last one.
        const bool full = outcome.results.size() >= kPageSize;
        const bool stuck = full && largest == paging->cursor;
        paging->cursor = largest;
        paging->onPage(fresh, paging->total, [paging, full, stuck](bool more) {
            if (!more) {
                endPaging(*paging, QString());
            } else if (stuck) {
                endPaging(*paging, QStringLiteral("云端分页没有前进,已停止读取"));
            } else if (full) {
                nextPage(paging);
            } else {
                endPaging(*paging, QString());
            }
        });
    });
}

// The deletion of a list of records, kBatchSize per request, one request after the other.
struct Batches {
    QString name;
    QString className;
    QStringList ids;
    bool background = false;  // not ended by cancelWaiting()
    qsizetype next = 0;
    Deletion result;
    std::function<void(int deleted)> progress;
    std::function<void(const Deletion&)> done;
};

void nextBatch(const std::shared_ptr<Batches>& batches) {
    if (batches->next >= batches->ids.size()) {
        if (batches->done) batches->done(batches->result);
        return;
    }
    const qsizetype end = std::min(batches->next + kBatchSize, batches->ids.size());
    QStringList paths;
    for (qsizetype i = batches->next; i < end; ++i)
        paths << QStringLiteral("/1.1/classes/") + batches->className + u'/' + batches->ids.at(i);
    batches->next = end;
    Call call = batchDeletion(batches->name, paths);
    call.replyBody = std::make_shared<QByteArray>();
    if (batches->background) call = background(call);
    const auto body = call.replyBody;
    qInfo().noquote() << call.name + QStringLiteral(":删除%1条").arg(paths.size());
    send(call, [batches, body](const Outcome& outcome) {
        // A batch the service accepted answers item by item; anything else failed whole.
        const QJsonDocument doc = QJsonDocument::fromJson(*body);
        if (outcome.kind != Kind::Success && !doc.isArray()) {
            batches->result.failure = failureOf(outcome);
            if (batches->done) batches->done(batches->result);
            return;
        }
        for (const QJsonValue& item : doc.array()) {
            if (item.toObject().contains(QLatin1String("success")))
                ++batches->result.deleted;
            else
                ++batches->result.refused;
        }
        if (outcome.kind != Kind::Success && batches->result.firstRefusal.isEmpty())
            batches->result.firstRefusal = failureOf(outcome);
        if (batches->progress) batches->progress(batches->result.deleted);
        nextBatch(batches);
    });
}

}  // namespace

namespace {

void listWhere(const QString& name, const QString& className, const QJsonObject& where,
               bool inBackground, PageHandler onPage,
               std::function<void(const QString& failure)> done) {
    auto paging = std::make_shared<Paging>();
    paging->name = name;
    paging->className = className;
    paging->where = where;
    paging->background = inBackground;
    paging->onPage = std::move(onPage);
    paging->done = std::move(done);
    nextPage(paging);
}

void deleteBatches(const QString& name, const QString& className, const QStringList& objectIds,
                   bool inBackground, std::function<void(int deleted)> progress,
                   std::function<void(const Deletion&)> done) {
    auto batches = std::make_shared<Batches>();
    batches->name = name;
    batches->className = className;
    batches->ids = objectIds;
    batches->background = inBackground;
    batches->progress = std::move(progress);
    batches->done = std::move(done);
    nextBatch(batches);
}

// Deletes every record of `className` matching `where`, a page of the listing at a
// time, each page in batches before the next page is read; adds what it achieved to
// `state` (its total grows by the records listed). `failure` holds the listing's or a
// whole batch's failure; refused items are counted and the deletion goes on.
void deleteWhere(const QString& name, const QString& className, const QJsonObject& where,
                 bool inBackground, std::shared_ptr<Clearing> state, ClearProgress progress,
                 std::function<void()> done) {
    const int totalBefore = state->total;
    auto listed = std::make_shared<int>(0);
    listWhere(
        name, className, where, inBackground,
        [=](const QJsonArray& records, int total, Next next) {
            QStringList ids;
            for (const QJsonValue& record : records) {
                const QJsonValue id = record.toObject().value(QLatin1String("objectId"));
                if (id.isString()) ids << id.toString();
            }
            *listed += int(records.size());
            state->total = totalBefore + std::max(total, *listed);
            if (ids.isEmpty()) {
                next(true);
                return;
            }
            const int before = state->deleted;
            deleteBatches(
                name, className, ids, inBackground,
                [state, before, progress](int deleted) {
                    if (progress) progress(before + deleted, state->total);
                },
                [state, next](const Deletion& d) {
                    state->deleted += d.deleted;
                    state->refused += d.refused;
                    if (state->firstRefusal.isEmpty()) state->firstRefusal = d.firstRefusal;
                    state->failure = d.failure;
                    next(d.failure.isEmpty());
                });
        },
        [state, done](const QString& failure) {
            if (state->failure.isEmpty()) state->failure = failure;
            done();
        });
}

QJsonObject accountWhere(const QString& username) {
    return QJsonObject{{QStringLiteral("username"), username}};
}

}  // namespace

void listAllRecords(const QString& className, const QString& username, PageHandler onPage,
                    std::function<void(const QString& failure)> done) {
    listWhere(QStringLiteral("加载") + className, className, accountWhere(username), false,
              std::move(onPage), std::move(done));
}

void deleteInBatches(const QString& className, const QStringList& objectIds,
                     std::function<void(int deleted)> progress,
                     std::function<void(const Deletion&)> done) {
    deleteBatches(QStringLiteral("清空") + className, className, objectIds, false,
                  std::move(progress), std::move(done));
}

void clearSynchronousObjects(const QString& username, ClearProgress progress,
                             std::function<void(const Clearing&)> done) {
    const QString className = QStringLiteral("SynchronousObject");
    auto state = std::make_shared<Clearing>();
    deleteWhere(QStringLiteral("清空") + className, className, accountWhere(username), false, state,
                std::move(progress), [state, done] {
                    if (done) done(*state);
                });
}

QString deletionFailure(const Clearing& outcome) {
    if (!outcome.failure.isEmpty()) return outcome.failure;
    if (outcome.refused > 0)
        return QStringLiteral("%1 条记录未能删除:").arg(outcome.refused) + outcome.firstRefusal;
    return {};
}

void deleteMaterialRecords(const QString& materialKey, const QString& username,
                           std::function<void(const QString& failure)> done) {
    QJsonObject where = accountWhere(username);
    where.insert(QStringLiteral("source_key"), materialKey);
    auto state = std::make_shared<Clearing>();
    deleteWhere(QStringLiteral("删除云端记录"), QStringLiteral("SynchronousObject"), where, true,
                state, {}, [state, done] {
                    if (done) done(deletionFailure(*state));
                });
}

void deleteGroupRecords(const QString& groupKey, const QString& username, ClearProgress progress,
                        std::function<void(const Clearing&)> done) {
    const QString name = QStringLiteral("删除云端记录");
    QJsonObject materials = accountWhere(username);
    materials.insert(QStringLiteral("task_key"), groupKey);
    QJsonObject group = accountWhere(username);
    group.insert(QStringLiteral("key"), groupKey);
    auto state = std::make_shared<Clearing>();
    // The group's record goes last, and only once every material of it is gone: while one
    // is left in the cloud, so is the group it belongs to.
    deleteWhere(name, QStringLiteral("SynchronousObject"), materials, true, state, progress, [=] {
        if (!state->failure.isEmpty() || state->refused > 0) {
            if (done) done(*state);
            return;
        }
        deleteWhere(name, QStringLiteral("TaskGroupObject"), group, true, state, progress,
                    [state, done] {
                        if (done) done(*state);
                    });
    });
}

// --- Feedback ------------------------------------------------------------------

void createFeedBackObject(const QString& idea, Completion callback, const QString& username) {
    send(create(QStringLiteral("创建FeedBackObject"), QStringLiteral("FeedBackObject"),
                orderedObject({{"username", username},
                               {"idea", idea},
                               {"os", QStringLiteral("windows")},
                               {"myapp_version", QStringLiteral("1.0")}}),
                Reading::Record),
         [callback](const Outcome& outcome) { finishRecord(callback, outcome, false); });
}

}  // namespace leancloud
