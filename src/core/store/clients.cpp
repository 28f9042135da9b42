/*
 * Reads, fills and updates the stored client entries through the ClientObject functions, whose
 * failure text reaches the caller through `error`.
 */
#include "core/store/clients.h"

#include "core/store/Database.h"

namespace clients {

std::optional<QList<ClientObject>> clientsInOrder(Database& db, QString* error) {
    return queryClientObject(db, {}, {}, QStringLiteral("createDate ASC"), error);
}

bool fillIfEmpty(Database& db, const QList<ClientObject>& entries, QString* error) {
    // A table that holds entries is only read: a read-only database is no failure then.
    const auto held = queryClientObject(db, {}, {}, {}, error);
    if (!held) return false;
    if (!held->isEmpty()) return true;
    const QString failure = db.transaction([&]() -> QString {
        QString e;
        // Read again inside the transaction: another writer may have filled the table since the
        // first read, and inserting then would store the entries twice.
        const auto stored = queryClientObject(db, {}, {}, {}, &e);
        if (!stored) return e;
        if (!stored->isEmpty()) return {};
        for (const ClientObject& client : entries)
            if (!insertClientObject(db, client, &e)) return e;
        return {};
    });
    if (error) *error = failure;
    return failure.isEmpty();
}

bool setPath(Database& db, const QString& key, const QString& path, QString* error) {
    // A key that matches no row still returns true, since the result only tells whether the
    // statement succeeded.
    return updateClientObject(db, {{&ClientObject::path, path}}, QStringLiteral("key == ?"), {key},
                              error);
}

}  // namespace clients
