#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// Which of many record keys are stored already, in a few reads (by the key indexes)
// instead of one read per key: the cloud import asks once per page of records.
namespace keyLookup {

enum class Table { Materials, Groups };

// The keys among `keys` that a row of `table` holds; nothing on a failed read (the
// error in `error`).
std::optional<QSet<QString>> existing(Database& db, Table table, const QStringList& keys,
                                      QString* error = nullptr);

}  // namespace keyLookup
