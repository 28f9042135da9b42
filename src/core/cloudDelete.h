#pragma once

#include <QString>

#include <functional>

// Deletes the cloud records of what the user deleted on this client, so that the next
// cloud load does not bring it back. Each call looks the records up by key and account
// (`where` on both), then deletes what it found in one batch. `done` runs once, on the
// interface thread: with the empty text when every record is gone (or there was none),
// with the reason in the user's words otherwise.
namespace cloudDelete {

using Done = std::function<void(const QString& failure)>;

// The account's SynchronousObject records of the material `materialKey`.
void deleteMaterialRecords(const QString& materialKey, const QString& username, Done done);

// The account's TaskGroupObject records of the group `groupKey` and the
// SynchronousObject records of its materials.
void deleteGroupRecords(const QString& groupKey, const QString& username, Done done);

}  // namespace cloudDelete
