#pragma once

#include <QString>

#include <optional>

#include "core/parse/resolution.h"

class Database;

// The headers a resolver named for a video address, kept so that a later download or
// preview of that address sends them. They live in memory and, without their cookies,
// in a table of their own (`address_headers`) beside the three tables.
namespace addressHeaders {

// Remembers `headers` for `address` (replacing what was known for it).
void remember(Database& db, const QString& address, const parse::Headers& headers);

// The headers to send for `address`: none for an address no resolver named headers
// for; the remembered ones; or nothing at all (std::nullopt) when the resolver named a
// cookie that is no longer at hand (it lived only in memory): resolve again first.
std::optional<parse::Headers> lookup(Database& db, const QString& address);

}  // namespace addressHeaders
