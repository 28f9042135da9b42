/*
 * Turns network failures into short Chinese sentences for the user and keeps no state. A finished
 * reply enters through describe(reply), which first picks out a redirect without a target and then
 * passes the reply's error and HTTP status to the two-argument describe. That one words specific
 * network errors first, then a bad status through httpText, then whole ranges of error codes, and
 * last the bare code. The remaining functions word conditions that the caller has detected itself,
 * such as a stall or an oversized reply.
 */
#include "core/net/netError.h"

#include <QNetworkRequest>
#include <QVariant>

namespace netError {
namespace {

// Exact statuses win over their class. 304 needs its own case, or the 300-399 test below would
// word it as an unfinished redirect; 418 has none and gets the general 400-499 text. A status
// outside 300-599, such as 101, reaches the last line.
QString httpMeaning(int status) {
    switch (status) {
        case 304:
            return QStringLiteral("服务器没有发送内容");
        case 400:
            return QStringLiteral("请求无效");
        case 401:
            return QStringLiteral("需要身份验证");
        case 403:
            return QStringLiteral("没有访问权限");
        case 404:
            return QStringLiteral("文件不存在");
        case 405:
            return QStringLiteral("不允许的请求方式");
        case 408:
            return QStringLiteral("请求超时");
        case 409:
            return QStringLiteral("请求冲突");
        case 410:
            return QStringLiteral("文件已失效");
        case 429:
            return QStringLiteral("请求过于频繁");
        case 500:
            return QStringLiteral("服务器内部错误");
        case 501:
            return QStringLiteral("服务器不支持该请求");
        case 502:
            return QStringLiteral("网关错误");
        case 503:
            return QStringLiteral("服务暂不可用");
        case 504:
            return QStringLiteral("网关超时");
        default:
            break;
    }
    if (status >= 300 && status < 400) return QStringLiteral("未完成的重定向");
    if (status >= 400 && status < 500) return QStringLiteral("请求被拒绝");
    if (status >= 500 && status < 600) return QStringLiteral("服务器出错");
    return QStringLiteral("意外的回复");
}

QString httpText(int status) {
    // 404 becomes "服务器返回错误码 404(文件不存在)".
    return QStringLiteral("服务器返回错误码 %1(%2)").arg(status).arg(httpMeaning(status));
}

}  // namespace

QString describe(QNetworkReply::NetworkError error, int httpStatus) {
    // 0 stands for no HTTP reply, so it must not count as a bad status.
    const bool badStatus = httpStatus > 0 && (httpStatus < 200 || httpStatus > 299);
    switch (error) {
        case QNetworkReply::NoError:
            // A request can end without a network error and still carry a status such as 304; only
            // a status of 0 or 200-299 gives the empty text that means success.
            return badStatus ? httpText(httpStatus) : QString();
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("无法连接服务器(连接被拒绝)");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("服务器提前断开了连接");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到服务器,请检查网络连接和地址");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接服务器超时");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("请求已取消");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("安全连接(SSL)建立失败");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return QStringLiteral("网络暂时不可用");
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("重定向次数过多");
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("服务器重定向到了不安全的地址");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return QStringLiteral("无法通过代理服务器连接");
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("代理服务器需要身份验证");
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("不支持的地址类型");
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("服务器的回复无法识别");
        default:
            break;
    }
    // Qt's codes for HTTP refusals, such as ContentNotFoundError, have no case above and arrive
    // here, where the status gives a more exact text than the code would.
    if (badStatus) return httpText(httpStatus);
    // Reached only without a bad status. The two range tests rely on the order of Qt's enum, which
    // groups the content errors and the server errors in consecutive blocks.
    if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        return QStringLiteral("服务器拒绝了请求");
    if (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        return QStringLiteral("服务器出错");
    // The number is Qt's error code, not an HTTP status: UnknownNetworkError shows as 99.
    return QStringLiteral("网络错误(代码 %1)").arg(int(error));
}

QString requestError(const QString& what) {
    return QStringLiteral("网络请求错误:") + what;
}

QString stalled(int stallMs) {
    // Whole seconds print without a fraction, others with up to three significant digits: 30000
    // gives "30", 1500 gives "1.5", 12345 gives "12.3".
    const QString seconds = stallMs % 1000 == 0 ? QString::number(stallMs / 1000)
                                                : QString::number(stallMs / 1000.0, 'g', 3);
    return QStringLiteral("请求超时(服务器 %1 秒内没有回复)").arg(seconds);
}

QString deadline(int deadlineMs) {
    // Rounds up to whole seconds, so a limit below one second never reads as 0: 1500 gives 2,
    // 30000 stays 30.
    return QStringLiteral("服务器%1秒内没有完成回复").arg((deadlineMs + 999) / 1000);
}

QString tooLarge() {
    return QStringLiteral("回复内容过大");
}

QString tooSlow() {
    return QStringLiteral("下载速度过低");
}

QString throughProxy(QNetworkReply::NetworkError error, const QString& hostPort) {
    // Only the authentication error points the user to the name and password; every other code
    // gets the same connection text.
    if (error == QNetworkReply::ProxyAuthenticationRequiredError)
        return QStringLiteral("代理服务器 %1 需要身份验证(请检查用户名和密码)").arg(hostPort);
    return QStringLiteral("无法通过代理服务器 %1 连接").arg(hostPort);
}

QString describe(const QNetworkReply* reply) {
    // No reply gives the same empty text as a successful one, so a caller can't tell the two apart
    // from the result.
    if (!reply) return QString();
    // The attribute is invalid when no HTTP status was received; that case skips the redirect test
    // and is passed on below as 0.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect that names no target: Qt gives up on it as an unknown protocol.
    if (status.isValid() && !reply->hasRawHeader("Location")) {
        // Only statuses that send the client elsewhere count here; 304 also comes without a
        // Location header but goes on to the general wording.
        switch (status.toInt()) {
            case 301:
            case 302:
            case 303:
            case 307:
            case 308:
                return QStringLiteral("服务器重定向缺少目标地址");
            default:
                break;
        }
    }
    return describe(reply->error(), status.isValid() ? status.toInt() : 0);
}

}  // namespace netError
