#pragma once

#include <QString>

#include <optional>

// When a signed video or cover address stops working. Hosts put the moment into the
// address itself: a query value (`x-expires`, `expire`, `deadline`, `Expires`, in
// seconds) or, on ByteDance's CDN, an 8-hex-digit segment of seconds right after a
// 32-hex-digit signature segment of the path.
namespace addressExpiry {

// An address that expires within this time is extracted again before it is used.
inline constexpr qint64 kRefreshMarginMs = 10 * 60 * 1000;

// The expiry of `address` in milliseconds since the epoch, or nothing when the address
// names none. A named moment more than 30 days before or 60 days after `nowMs` is no
// expiry (a signature or an id that looks like one).
std::optional<qint64> expiresAtMs(const QString& address, qint64 nowMs);

// Whether `address` has expired or expires within kRefreshMarginMs. Unknown: false.
bool needsRefresh(const QString& address, qint64 nowMs);

// Whether the expiry of `address` is known and not after `nowMs`.
bool hasExpired(const QString& address, qint64 nowMs);

// The state a card and the details show: "链接有效至 14:05" (with the date when it is
// not today), "链接已过期", or the empty text when the expiry is unknown.
QString stateText(const QString& address, qint64 nowMs);

}  // namespace addressExpiry
