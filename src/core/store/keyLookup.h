#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Database;
struct MaterialObject;

// Which of many record keys are stored already, in a few reads (by the key indexes)
// instead of one read per key: the cloud import asks once per page of records. And the
// storing of a page's new materials at once.
namespace keyLookup {

enum class Table { Materials, Groups };

// The keys among `keys` that a row of `table` holds; nothing on a failed read (the
// error in `error`).
std::optional<QSet<QString>> existing(Database& db, Table table, const QStringList& keys,
                                      QString* error = nullptr);

// Stores `rows` as new materials, in list order (their ids ascend in it), in one
// statement: the search index behind the material table takes one statement of many
// rows several times faster than as many statements of one row each. The rows wait in
// a temporary table of this connection (never in the file) until they are moved.
// Returns the error text, empty on success; run it inside a transaction, so that a
// failure leaves nothing stored.
QString insertMaterials(Database& db, const QList<MaterialObject>& rows);

}  // namespace keyLookup
