/*
 * Deletes the cloud records of one material or group by looking them up by key and account and
 * then removing what was found in a single batch request. The public functions build the lookups,
 * start puts them into shared lists, and run takes one lookup per reply, calling itself from the
 * callback until none is left. Nothing is deleted before every lookup has succeeded: the first
 * failure ends the chain and goes to the caller as text, while empty text means success or nothing
 * found.
 */
#include "core/cloudDelete.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "core/ServiceSettings.h"
#include "core/cloudReply.h"
#include "core/encode.h"
#include "core/leancloud.h"
#include "core/netError.h"

namespace cloudDelete {
namespace {

using cloudReply::Expect;
using cloudReply::Outcome;
using cloudReply::Reading;
using Kind = cloudReply::Outcome::Kind;
using Sent = std::function<void(const Outcome&)>;

// One lookup: the records of `className` whose `field` is `value`.
struct Lookup {
    QString className;
    QString field;
    QString value;
};

QString failureText(const Outcome& outcome) {
    return outcome.kind == Kind::Refused ? QStringLiteral("错误:") + outcome.message
                                         : outcome.message;
}

// Sends one request with the application's two headers and reads the reply.
void send(const QByteArray& verb, const QString& path, const QByteArray& body, Reading reading,
          Expect expect, Sent sent) {
    if (const QString problem = leancloud::settingsProblem(); !problem.isEmpty()) {
        Outcome outcome;
        outcome.message = problem;
        // Reports through the event loop, so the callback does not run inside send on this path
        // either.
        QTimer::singleShot(0, [sent, outcome] { sent(outcome); });
        return;
    }
    const ServiceSettings settings = ServiceSettings::current();
    // The path arrives percent-encoded, and fromEncoded takes it as such.
    QNetworkRequest request(QUrl::fromEncoded((settings.cloudBaseUrl + path).toUtf8()));
    request.setRawHeader("X-LC-Id", settings.cloudAppId.toUtf8());
    request.setRawHeader("X-LC-Key", settings.cloudAppKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // A redirect is not followed, so the two application headers are not carried on to another
    // address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(settings.cloudStallTimeoutMs);
    // Each request has its own manager without a parent; the finished handler frees it. Both
    // deletions there are deferred because the handler runs inside a signal of the reply.
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = verb == "GET" ? manager->get(request) : manager->post(request, body);
    const auto tooLarge = netError::abortWhenLarger(reply, leancloud::kMaxReplyBytes);
    QObject::connect(reply, &QNetworkReply::finished, manager,
                     [reply, manager, tooLarge, reading, expect, sent] {
                         reply->deleteLater();
                         manager->deleteLater();
                         const int status =
                             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         QString failure;
                         // Size is asked first because an aborted reply may already have a status;
                         // without this a cut-off body would be read with no failure text. A
                         // status of 0 means that no HTTP answer came.
                         if (*tooLarge)
                             failure = QStringLiteral("回复内容过大");
                         else if (status <= 0)
                             failure = netError::describe(reply->error(), 0);
                         const QByteArray body = status > 0 ? reply->readAll() : QByteArray();
                         const Outcome outcome =
                             cloudReply::read(reading, expect, status, body, failure);
                         if (outcome.kind != Kind::Success)
                             qWarning().noquote()
                                 << QStringLiteral("删除云端记录:") + failureText(outcome);
                         sent(outcome);
                     });
}

// Looks every lookup up for the account, one after the other, collecting the paths
// of the records found; then deletes them in one batch.
void run(std::shared_ptr<QList<Lookup>> lookups, QString username,
         std::shared_ptr<QStringList> paths, Done done) {
    // The end of the chain. For a group the list shrinks from 2 to 1 to 0, and the paths found by
    // both lookups are deleted together here; with no paths the batch is skipped.
    if (lookups->isEmpty()) {
        if (paths->isEmpty()) {
            done(QString());
            return;
        }
        QJsonArray requests;
        // One item looks like {"method":"DELETE","path":"/1.1/classes/TaskGroupObject/abc"}.
        for (const QString& path : *paths)
            requests.append(QJsonObject{{"method", "DELETE"}, {"path", path}});
        const QByteArray body =
            QJsonDocument(QJsonObject{{"requests", requests}}).toJson(QJsonDocument::Compact);
        qInfo().noquote() << QStringLiteral("删除云端记录:") + QString::fromUtf8(body);
        send("POST", QStringLiteral("/1.1/batch"), body, Reading::Record, Expect::BatchItems,
             [done](const Outcome& outcome) {
                 done(outcome.kind == Kind::Success ? QString() : failureText(outcome));
             });
        return;
    }
    // Shortens the list that the later calls share; this is what brings run to its end.
    const Lookup lookup = lookups->takeFirst();
    // For account ann and material k1 this is {"source_key":"k1","username":"ann"}. The account
    // condition keeps other accounts' records with the same key out of the deletion.
    const QByteArray where =
        QJsonDocument(QJsonObject{{"username", username}, {lookup.field, lookup.value}})
            .toJson(QJsonDocument::Compact);
    const QString path = QStringLiteral("/1.1/classes/") + lookup.className + QStringLiteral("?where=") +
                         encode::encodeComponent(QString::fromUtf8(where)) +
                         QStringLiteral("&limit=1000");
    send("GET", path, {}, Reading::Network, Expect::Results,
         [lookups, username, paths, done, className = lookup.className](const Outcome& outcome) {
             if (outcome.kind != Kind::Success) {
                 done(failureText(outcome));
                 return;
             }
             for (const QJsonValue& record : outcome.results) {
                 const QJsonValue id = record.toObject().value(QLatin1String("objectId"));
                 // A record without a text id is passed over, since no path can be built for it.
                 if (id.isString())
                     paths->append(QStringLiteral("/1.1/classes/") + className + u'/' + id.toString());
             }
             run(lookups, username, paths, done);
         });
}

// An empty callback becomes one that does nothing, so run can call done without checking. The
// lists are shared because they must outlive each call of run and stay the same ones across the
// replies.
void start(QList<Lookup> lookups, const QString& username, Done done) {
    if (!done) done = [](const QString&) {};
    run(std::make_shared<QList<Lookup>>(std::move(lookups)), username,
        std::make_shared<QStringList>(), std::move(done));
}

}  // namespace

void deleteMaterialRecords(const QString& materialKey, const QString& username, Done done) {
    start({{QStringLiteral("SynchronousObject"), QStringLiteral("source_key"), materialKey}}, username,
          std::move(done));
}

// Materials name their group in task_key, while the group's own record holds the key in key, hence
// two lookups with the same value.
void deleteGroupRecords(const QString& groupKey, const QString& username, Done done) {
    start({{QStringLiteral("SynchronousObject"), QStringLiteral("task_key"), groupKey},
           {QStringLiteral("TaskGroupObject"), QStringLiteral("key"), groupKey}},
          username, std::move(done));
}

}  // namespace cloudDelete
