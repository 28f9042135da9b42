/*
 * Turns an HTTP status and body from the cloud service into one Outcome: success, refused with a
 * message for the user, or a network failure. read() is the entry: it first sorts out a missing
 * reply, then checks a 2xx body against what the caller expects, and otherwise looks for a
 * refusal. The Reading decides how a refusal's code is worded, the Expect what shape a good reply
 * must have. A body that fits neither ends as a network failure, so a malformed reply does not
 * pass for a success where a shape is expected.
 */
#include "core/cloud/cloudReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkReply>

#include <optional>

#include "core/net/json.h"
#include "core/net/netError.h"

namespace cloudReply {
namespace {

const QString kBadFormat = QStringLiteral("服务器的回复格式错误");
const QString kNoReply = QStringLiteral("没有收到服务器的回复");

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// The description is passed through netError::requestError, whereas refused() keeps its message as
// given.
Outcome network(const QString& description) {
    Outcome out;
    out.kind = Outcome::Kind::Network;
    out.message = netError::requestError(description);
    return out;
}

Outcome refused(const QString& message) {
    Outcome out;
    out.kind = Outcome::Kind::Refused;
    out.message = message;
    return out;
}

Outcome success() {
    Outcome out;
    out.kind = Outcome::Kind::Success;
    return out;
}

// An empty body is a parse error too, so it gives nothing, just like broken JSON.
std::optional<QJsonDocument> parse(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

// "code" when it is a whole number.
std::optional<qint64> codeOf(const QJsonObject& object) {
    return json::wholeNumber(object.value(QLatin1String("code")));
}

// "error" when it is a text that says something.
std::optional<QString> errorTextOf(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("error"));
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    return value.toString();
}

// The message of a refusal body {"code","error"} under `reading`, or nothing when the
// reading cannot be applied to it. The login reading is applied in read() itself.
std::optional<QString> refusalMessage(Reading reading, const QJsonObject& object) {
    const std::optional<qint64> code = codeOf(object);
    // A whole-number code is required under every reading, even Record, which words its message
    // from "error" alone. A body with only "error" therefore gives nothing.
    if (!code) return std::nullopt;
    switch (reading) {
        case Reading::Account: {
            // The fixed wording for a known code wins; the service's own text serves only for
            // codes that accountMessage() does not know.
            const QString known = accountMessage(*code);
            if (!known.isEmpty()) return known;
            return errorTextOf(object);
        }
        case Reading::Reset: {
            // The service answers 205 for an address that no account uses, 204 when the
            // address is missing.
            if (*code == 205) return QStringLiteral("该电子邮箱未注册");
            // Both codes must be tested before accountMessage(), which words 205 as a missing
            // address instead of an unregistered one.
            if (*code == 204) return QStringLiteral("需要提供电子邮箱地址");
            const QString known = accountMessage(*code);
            if (!known.isEmpty()) return known;
            return errorTextOf(object);
        }
        case Reading::Login: {
            // Reached for batch items and for statuses below 400, since read() handles the rest
            // itself. 400 is passed because loginMessage() has no special wording for it, which
            // leaves the code to decide.
            const QString message = loginMessage(400, code);
            if (!message.isEmpty()) return message;
            return std::nullopt;
        }
        case Reading::Record:
            return errorTextOf(object);
        case Reading::Batch:
            if (*code == 305) return QStringLiteral("不需要继续清空了");
            return errorTextOf(object);
        // This reading never yields a refusal, so callers report a network failure instead.
        case Reading::Network:
            break;
    }
    return std::nullopt;
}

// A login counts only when the reply is the user object of the account that was sent.
Outcome readUser(const QJsonDocument& doc, const QString& username) {
    if (!doc.isObject()) return network(kBadFormat);
    const QJsonObject user = doc.object();
    // Both must be non-empty texts; a 2xx reply lacking either is not taken as a login.
    for (const char* key : {"sessionToken", "objectId"}) {
        const QJsonValue value = user.value(QLatin1String(key));
        if (!value.isString() || value.toString().isEmpty()) return network(kBadFormat);
    }
    // The comparison is exact, case included: a reply for "Ann" does not match a login sent as
    // "ann". A missing username fails as well.
    if (user.value(QLatin1String("username")) != QJsonValue(username))
        return network(QStringLiteral("服务器回复的账号与登录的账号不一致"));
    return success();
}

Outcome readResults(const QJsonDocument& doc) {
    if (!doc.isObject()) return network(kBadFormat);
    const QJsonValue results = doc.object().value(QLatin1String("results"));
    if (!results.isArray()) return network(kBadFormat);
    Outcome out = success();
    for (const QJsonValue& record : results.toArray()) {
        // An entry that is not an object is counted, not fatal: an array of two objects and one
        // number gives two results and skipped = 1.
        if (record.isObject())
            out.results.append(record);
        else
            ++out.skipped;
    }
    return out;
}

// An accepted batch is a complete success only when none of its items is an error.
Outcome readBatchItems(Reading reading, const QJsonDocument& doc) {
    if (!doc.isArray()) return network(kBadFormat);
    const QJsonArray items = doc.array();
    // Stops at the first failed item, so the outcome carries one message. The item number in the
    // fallback counts from 1.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonValue error = items.at(i).toObject().value(QLatin1String("error"));
        // Only an absent "error" means the item went well. A null one is present, so it counts as
        // a failure and gets the fallback text.
        if (error.isUndefined()) continue;
        const QString fallback = QStringLiteral("批量请求的第%1项失败").arg(i + 1);
        if (reading == Reading::Network) return network(fallback);
        // A refusal can be read only from an object with a code; an "error" that is plain text
        // gets the numbered fallback.
        const std::optional<QString> message =
            error.isObject() ? refusalMessage(reading, error.toObject()) : std::nullopt;
        return refused(message.value_or(fallback));
    }
    return success();
}

}  // namespace

// An empty result means the code is unknown; callers test for it and go on to their next source of
// a message.
QString accountMessage(qint64 code) {
    switch (code) {
        case 202:
            return QStringLiteral("账号已被注册!!!,请换一个");
        case 203:
            return QStringLiteral("邮箱已被注册过,请换一个");
        case 205:
            return QStringLiteral("需要提供电子邮箱地址");
        case 210:
            return QStringLiteral("账号和密码不匹配");
        case 211:
            return QStringLiteral("找不到账号,请检查账号");
        case 217:
            return QStringLiteral("账号不能有空格");
        case 218:
            return QStringLiteral("密码不能有空格");
        case 219:
            // The comma after 再试 is a full-width one.
            return QStringLiteral("登录失败次数过多,请15分钟后再试\uFF0C或者通过忘记密码重设密码");
        default:
            return {};
    }
}

// The order of the tests sets the priority. Status 429 with code 210 gives the rate message, while
// status 401 with code 210 gives the wrong-password one, because known codes come before the 401
// test.
QString loginMessage(int status, std::optional<qint64> code) {
    // What the status says first: these refusals are not about the account.
    if (status == 429) return QStringLiteral("请求过于频繁,请稍后再试");
    if (status >= 500 && status <= 599) return QStringLiteral("服务器错误 %1").arg(status);
    // 217 and 218 skip the account wording here and end in the general message with their number.
    if (code && *code != 217 && *code != 218) {
        const QString known = accountMessage(*code);
        if (!known.isEmpty()) return known;
    }
    // Comparing an empty optional with a number is false, so these tests need no separate check
    // for a missing code.
    if (code == 216) return QStringLiteral("邮箱尚未验证,请先到邮箱完成验证");
    // A missing or wrong application id or key.
    if (status == 401 || code == 401) return QStringLiteral("应用ID或密钥无效(错误码 401)");
    // Class permissions (403) or an operation the service refuses from clients (119).
    if (status == 403 || code == 403 || code == 119)
        return QStringLiteral("没有权限(错误码 %1)").arg(code.value_or(status));
    // Any remaining code is shown by number. Without one the result is empty, and read() then
    // describes the HTTP status.
    if (code) return QStringLiteral("登录失败(错误码 %1)").arg(*code);
    return {};
}

Outcome read(Reading reading, Expect expect, int status, const QByteArray& body,
             const QString& failure, const QString& username) {
    // No HTTP status means no reply arrived, so the body is not looked at; the transport's reason
    // is used when there is one.
    if (status <= 0) return network(failure.isEmpty() ? kNoReply : failure);

    if (isSuccess(status)) {
        // Decided before parsing, so an empty or non-JSON body is accepted when nothing is
        // expected.
        if (expect == Expect::Nothing) return success();
        const std::optional<QJsonDocument> doc = parse(body);
        if (!doc) return network(kBadFormat);
        switch (expect) {
            case Expect::Results:
                return readResults(*doc);
            case Expect::BatchItems:
                return readBatchItems(reading, *doc);
            case Expect::User:
                return readUser(*doc, username);
            // Already returned above; the case keeps the switch complete over Expect.
            case Expect::Nothing:
                break;
        }
        return success();
    }

    const std::optional<QJsonDocument> doc = parse(body);
    // An array or unreadable body becomes an empty object, so the lookups below find no code
    // instead of failing.
    const QJsonObject object = doc && doc->isObject() ? doc->object() : QJsonObject();
    // A query on a class that does not exist yet counts as a success with no results; absentClass
    // lets the caller tell it from an empty class.
    if (expect == Expect::Results && status == 404 && codeOf(object) == 101) {
        Outcome out = success();
        out.absentClass = true;
        return out;
    }
    if (reading == Reading::Login && status >= 400) {
        // The status speaks even when the body is no refusal object (a proxy's page).
        const std::optional<qint64> code =
            doc && doc->isObject() ? codeOf(object) : std::optional<qint64>();
        // A 503 with an HTML page still gives the server-error message, since the status is
        // enough. A 404 without a code gives an empty text and falls through to the end.
        const QString message = loginMessage(status, code);
        if (!message.isEmpty()) return refused(message);
    } else if (doc && doc->isObject()) {
        if (const std::optional<QString> message = refusalMessage(reading, object))
            return refused(*message);
    }
    // Reached when no refusal could be worded, a redirect status for example. NoError is passed,
    // so the description rests on the status.
    return network(netError::describe(QNetworkReply::NoError, status));
}

}  // namespace cloudReply
