#pragma once

#include <QNetworkReply>
#include <QString>

// Plain Chinese descriptions of network failures for the user. They never quote the
// request's address (Qt's own texts do, in English); the log keeps those.
namespace netError {

// A failed request as the user is told of it: "网络请求错误:" and what went wrong.
QString requestError(const QString& what);

// What went wrong with a finished reply: its network error, or an HTTP status
// outside 200-299 that came back without one. Empty for a successful reply.
QString describe(const QNetworkReply* reply);

// The same from the error code and the HTTP status (0 when there was no reply).
QString describe(QNetworkReply::NetworkError error, int httpStatus);

// A request that received nothing for `stallMs` milliseconds and was given up. Qt
// ends such a reply (its transfer time-out) with OperationCanceledError, which
// describe() words as a cancel; a caller that can tell its own cancel apart words
// the time-out with this.
QString stalled(int stallMs);

// A request that had not ended `deadlineMs` milliseconds after it was sent.
QString deadline(int deadlineMs);

// A reply longer than the caller accepts.
QString tooLarge();

// A reply whose bytes came slower than the lowest speed the caller accepts.
QString tooSlow();

// A failure of the proxy at `hostPort` (a proxy error of Qt's), naming the proxy.
QString throughProxy(QNetworkReply::NetworkError error, const QString& hostPort);

}  // namespace netError
