#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/store/Objects.h"

class Database;

// The stored client entries of the clients page.
namespace clients {

// Every entry, oldest first. Nothing when the read failed (`error` says why).
std::optional<QList<ClientObject>> clientsInOrder(Database& db, QString* error = nullptr);

// Stores `entries` when the table holds none, all of them or none in one transaction:
// a fill that stopped half-way would never be completed, since only an empty table
// is filled. Returns whether the table could be read and, when empty, filled.
bool fillIfEmpty(Database& db, const QList<ClientObject>& entries, QString* error = nullptr);

// Where the installer of the entry `key` was saved.
bool setPath(Database& db, const QString& key, const QString& path, QString* error = nullptr);

}  // namespace clients
