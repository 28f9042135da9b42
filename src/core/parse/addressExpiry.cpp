/*
 * Reads the expiry time that a media address carries in itself and judges it against the caller's
 * `nowMs`. expiresAtMs does the reading: the query first, then the path, then a check that the
 * time is plausible. The other three public functions build on it, and for an address without a
 * usable time they answer false or an empty text.
 */
#include "core/parse/addressExpiry.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace addressExpiry {
namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// True for an empty text as well, as is allDigits, so the callers check the length too.
bool allHex(QStringView s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool hex =
            (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex) return false;
    }
    return true;
}

bool allDigits(QStringView s) {
    for (QChar c : s)
        if (c.unicode() < u'0' || c.unicode() > u'9') return false;
    return true;
}

// Seconds named by the query: the first of the known keys that holds ten digits.
std::optional<qint64> fromQuery(const QUrl& url) {
    const QUrlQuery query(url);
    static const std::array<QString, 4> kKeys = {
        QStringLiteral("x-expires"), QStringLiteral("expire"), QStringLiteral("deadline"),
        QStringLiteral("Expires")};
    for (const QString& key : kKeys) {
        if (!query.hasQueryItem(key)) continue;
        const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
        // A value of another form does not end the search; the next key is tried.
        if (value.size() == 10 && allDigits(value)) return value.toLongLong();
    }
    return std::nullopt;
}

// Seconds in a ByteDance CDN path: "/<32 hex>/<8 hex>/...".
std::optional<qint64> fromPath(const QUrl& url) {
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/');
    // Stops one segment early because each candidate needs a successor. The leading "/" makes the
    // first segment empty, which the length test passes over.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i].size() != 32 || !allHex(segments[i])) continue;
        const QString& next = segments[i + 1];
        // Eight hex digits fit easily in 64 bits: "65a00000" is 1704984576 seconds.
        if (next.size() == 8 && allHex(next)) return next.toLongLong(nullptr, 16);
    }
    return std::nullopt;
}

}  // namespace

std::optional<qint64> expiresAtMs(const QString& address, qint64 nowMs) {
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    std::optional<qint64> seconds = fromQuery(url);
    if (!seconds) seconds = fromPath(url);
    if (!seconds) return std::nullopt;
    const qint64 ms = *seconds * 1000;
    // A number more than 30 days past or 60 days ahead is not taken for an expiry time. An address
    // that ran out 31 days ago therefore counts as one without a time, and hasExpired answers
    // false for it.
    if (ms < nowMs - 30 * kDayMs || ms > nowMs + 60 * kDayMs) return std::nullopt;
    return ms;
}

bool needsRefresh(const QString& address, qint64 nowMs) {
    const std::optional<qint64> at = expiresAtMs(address, nowMs);
    // The difference is negative once the time has passed, so an expired address needs a refresh
    // too.
    return at && *at - nowMs <= kRefreshMarginMs;
}

bool hasExpired(const QString& address, qint64 nowMs) {
    const std::optional<qint64> at = expiresAtMs(address, nowMs);
    // The exact moment of expiry already counts as expired, here and in stateText.
    return at && *at <= nowMs;
}

QString stateText(const QString& address, qint64 nowMs) {
    const std::optional<qint64> at = expiresAtMs(address, nowMs);
    if (!at) return {};
    if (*at <= nowMs) return QStringLiteral("链接已过期");
    // Both times are converted to local time, so "same day" means the user's day; an expiry after
    // midnight is shown with its date.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(*at);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QString format =
        when.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("链接有效至 ") + when.toString(format);
}

}  // namespace addressExpiry
