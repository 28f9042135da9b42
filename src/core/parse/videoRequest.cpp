#include "core/parse/videoRequest.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/uploads.h"
#include "core/net/encode.h"
#include "core/net/http.h"
#include "core/net/json.h"
#include "core/net/netError.h"
#include "core/parse/localResolver.h"
#include "core/parse/resolution.h"
#include "core/store/Database.h"
#include "core/store/addressHeaders.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"

namespace videoRequest {
namespace {

const QString kDatabaseError = QStringLiteral("数据库错误:");

// Key and token travel in the request's address; they never reach a message or log.
QString masked(QString text, const ServiceSettings& s) {
    if (!s.parseKey.isEmpty()) text.replace(s.parseKey, QStringLiteral("***"));
    if (!s.parseToken.isEmpty()) text.replace(s.parseToken, QStringLiteral("***"));
    return text;
}

// Reports a failure once, on a later turn of the event loop, and logs it.
void reportLater(const Failure& onFailure, const QString& message) {
    qWarning().noquote() << message;
    QTimer::singleShot(0, [onFailure, message] {
        if (onFailure) onFailure(message);
    });
}

}  // namespace

QString decodeReply(const QByteArray& body, ParseReply* out) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("JSON 解析失败: %1 (位置 %2)")
            .arg(parseError.errorString())
            .arg(parseError.offset);
    if (!doc.isObject()) return QStringLiteral("回复不是 JSON 对象");
    const QJsonObject root = doc.object();
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isObject()) return QStringLiteral("回复的 data 不是对象");
    const std::optional<qint64> status = json::wholeNumber(root.value(QLatin1String("status")));
    if (!status) return QStringLiteral("回复的 status 不是整数");
    if (!root.value(QLatin1String("msg")).isString()) return QStringLiteral("回复的 msg 不是文本");
    const QJsonObject fields = data.toObject();
    out->status = *status;
    out->title = json::text(fields, "title");
    out->img = json::text(fields, "img");
    out->url = json::text(fields, "url");
    return {};
}

namespace {

// A text that encodeComponent could have produced: unreserved characters and
// well-formed percent escapes only.
bool isEncodedComponent(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(?:[A-Za-z0-9\\-_.!~*'()]|%[0-9A-Fa-f]{2})*$"));
    return re.match(text).hasMatch();
}

// Sends one parse request for an already encoded link and decodes the reply.
Cancel askService(const QString& encodedLink, const Failure& onFailure,
                  std::function<void(const ParseReply&)> onReply) {
    const ServiceSettings settings = ServiceSettings::current();
    if (!settings.hasParseService()) {
        reportLater(onFailure, netError::requestError(QStringLiteral(
                                   "未配置解析服务:请在 services.ini 的 [parse] 中填写 "
                                   "base_url、key 和 token")));
        return [] {};
    }
    const QString address = settings.parseBaseUrl + QStringLiteral("/dsp?key=") +
                            settings.parseKey + QStringLiteral("&token=") + settings.parseToken +
                            QStringLiteral("&url=") + encodedLink;
    const QUrl url(address, QUrl::StrictMode);
    qInfo().noquote() << QStringLiteral("解析请求:") + masked(address, settings);
    if (!url.isValid() || url.scheme().isEmpty()) {
        reportLater(onFailure, netError::requestError(QStringLiteral("解析服务地址无效: ") +
                                                      masked(url.errorString(), settings)));
        return [] {};
    }

    net::Request request;
    request.url = url;
    request.stallMs = settings.parseStallTimeoutMs;
    request.maxBytes = kMaxReplyBytes;
    net::Reply* reply = net::send(request);
    QObject::connect(
        reply, &net::Reply::finished, [settings, onFailure, onReply](const net::Result& r) {
            using End = net::Result::End;
            switch (r.end) {
                case End::TooLarge:
                case End::TooSlow:
                    reportLater(onFailure, netError::requestError(r.message));
                    return;
                case End::Stalled:
                    qWarning().noquote() << QStringLiteral("解析请求超时");
                    reportLater(onFailure, netError::requestError(r.message));
                    return;
                case End::Http:
                    if (r.code == QNetworkReply::NoError) {
                        // Qt reports no error for a redirect it does not follow (300, 304,
                        // 399), nor for a reply that is not HTTP at all (status 0).
                        qInfo().noquote() << QStringLiteral("解析回复状态码:") << r.status;
                        reportLater(onFailure, netError::requestError(r.message));
                        return;
                    }
                    [[fallthrough]];
                case End::Unsupported:
                    // A service address that is no web address is never asked: like a reply
                    // without an HTTP status, there is no reply to read.
                    reportLater(onFailure,
                                netError::requestError(QStringLiteral("服务器的回复无法识别")));
                    return;
                case End::Network:
                case End::Deadline:
                case End::Cancelled:
                    // Qt's text quotes the address: only the log gets it, masked.
                    if (!r.detail.isEmpty()) qWarning().noquote() << masked(r.detail, settings);
                    reportLater(onFailure, netError::requestError(r.message));
                    return;
                case End::Ok:
                    break;
            }
            qInfo().noquote() << QStringLiteral("解析回复状态码:") << r.status;
            if (r.status != 200) {
                reportLater(onFailure,
                            QStringLiteral("请求失败错误码:") + QString::number(r.status));
                return;
            }
            ParseReply parsed;
            const QString error = decodeReply(r.body, &parsed);
            if (!error.isEmpty()) {
                // The user learns what happened; the log keeps the detail.
                qWarning().noquote() << QStringLiteral("解析服务回复无法读取:") + error;
                reportLater(onFailure,
                            netError::requestError(QStringLiteral("解析服务回复格式错误")));
                return;
            }
            onReply(parsed);
        });
    QPointer<net::Reply> running(reply);
    return [running] {
        if (!running || running->isFinished()) return;
        qInfo().noquote() << QStringLiteral("解析请求已取消");
        running->cancel();
    };
}

using Resolved = std::function<void(const parse::Resolution&)>;

// Resolves a share link with the engine in use: the parse service (which gets the
// encoded link) or the local resolver (which gets the link itself). Both answer with
// a resolution; what follows never asks which engine ran.
Cancel fetch(const QString& link, const QString& encodedLink, const Failure& onFailure,
             Resolved onResolved) {
    if (!ServiceSettings::current().usesParseService())
        return localResolver::resolve(link, onFailure, std::move(onResolved));
    return askService(encodedLink, onFailure, [onFailure, onResolved](const ParseReply& reply) {
        if (reply.status != 101) {
            reportLater(onFailure, QStringLiteral("解析错误码:") + QString::number(reply.status));
            return;
        }
        onResolved(parse::Resolution{reply.title, reply.img, reply.url, {}});
    });
}

// Keeps the headers the resolver named for the video address, for its download and
// preview.
void rememberHeaders(const parse::Resolution& resolution) {
    if (resolution.headers.isEmpty() || !global::db) return;
    addressHeaders::remember(*global::db, resolution.video, resolution.headers);
}

}  // namespace

Cancel request(const QString& link, Failure onFailure,
               std::function<void(const MaterialObject&)> onSuccess, const TaskObject& task) {
    const QString encodedLink = encode::encodeComponent(link);
    return fetch(link, encodedLink, onFailure, [=](const parse::Resolution& resolution) {
        MaterialObject material;
        material.taskKey = task.key;
        material.name = resolution.title;
        material.name_low = resolution.title;
        material.imageUrl = resolution.cover;
        material.url = resolution.video;
        material.homeUrl = encodedLink;

        Database* db = global::db;
        if (!db) {
            reportLater(onFailure, kDatabaseError + QStringLiteral("数据库尚未就绪"));
            return;
        }
        // Nothing is reported as stored, or mirrored to the cloud, unless both writes
        // succeeded.
        QString err;
        if (!materials::addExtracted(*db, material, &err)) {
            reportLater(onFailure, kDatabaseError + err);
            return;
        }
        qInfo().noquote() << QStringLiteral("解析成功:") + material.name;
        rememberHeaders(resolution);
        DataEvents::instance().announceMaterialStored(material.key, material.taskKey);
        if (onSuccess) onSuccess(material);
        saveLeanCloud(global::encode_base64(material.homeUrl),
                      global::encode_base64(material.imageUrl),
                      global::encode_base64(material.name), material.key, task.key,
                      global::encode_base64(task.name), global::encode_base64(material.url));
    });
}

Cancel request_homeurl(const QString& homeUrl, Failure onFailure,
                       std::function<void(const BasicClass&, int)> onSuccess) {
    // homeUrl is stored in its encoded form already; anything else (a damaged or
    // foreign record) is encoded once so it cannot add query keys of its own.
    const bool encoded = isEncodedComponent(homeUrl);
    const QString encodedLink = encoded ? homeUrl : encode::encodeComponent(homeUrl);
    const QString link = encoded ? QUrl::fromPercentEncoding(homeUrl.toUtf8()) : homeUrl;
    return fetch(link, encodedLink, onFailure, [=](const parse::Resolution& resolution) {
        rememberHeaders(resolution);
        BasicClass result;
        result.url = resolution.video;
        result.image = resolution.cover;
        result.isCheck = false;
        if (onSuccess) onSuccess(result, -1);
    });
}

void saveLeanCloud(const QString& homeurl, const QString& imageurl, const QString& name,
                   const QString& key, const QString& taskKey, const QString& taskName,
                   const QString& url) {
    const QString username =
        global::sharedPreferences ? global::sharedPreferences->username() : QString();
    // Cloud records of an empty user name are readable by anyone who holds the
    // application key: a material extracted while logged out is not uploaded.
    if (username.isEmpty()) {
        qInfo().noquote() << QStringLiteral("未登录,素材只保存在本地:") + key;
        return;
    }
    // One that fails is kept and sent again later (uploads, the outbox).
    uploads::material(homeurl, imageurl, name, key, taskKey, taskName, url, username);
}

}  // namespace videoRequest
