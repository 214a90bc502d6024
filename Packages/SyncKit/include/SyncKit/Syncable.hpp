// The interface of a local table that follows the signed-in account to the backend.
#pragma once

#include "SyncKit/PendingPush.hpp"
#include "SyncKit/RemoteRow.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;

/// A synced local table. Implementations keep no state of their own (everything lives in the
/// table's sync columns) and are called at the same time from the sync engine's push passes and
/// from its realtime pumps. Failures are thrown; callers read only `what()`.
/// Any thread. Owned by the sync engine.
class Syncable {
public:
    virtual ~Syncable() = default;

    /// The local table's name, which is also the remote table's and the realtime channel's.
    virtual std::string_view tableName() const = 0;

    /// The rows of the account `ownerID` (any letter case) waiting to be pushed, in sending
    /// order; may be a batch of those waiting. Empty means nothing waits. Rows of other accounts
    /// are never offered. `afterSyncedAt` is accepted and not used.
    virtual std::vector<PendingPush> pendingPush(std::optional<Instant> afterSyncedAt,
                                                 std::string_view ownerID,
                                                 Database &database) const = 0;

    /// Writes rows from the backend into the table, marked as in step with it, all or none.
    /// `signedInUserID` is the account this device is signed in as (any letter case): a row
    /// owned by another account is ignored. A remote delete is a row whose payload holds only
    /// "id" and "deleted_at".
    virtual void applyRemote(const std::vector<RemoteRow> &rows, std::string_view signedInUserID,
                             Database &database) const = 0;

    /// Marks just-upserted rows as in step with the backend, with `remoteUpdatedAt` as their
    /// remote modification time. A row saved locally since it was collected no longer matches
    /// what was pushed and stays waiting.
    virtual void markPushed(const std::vector<PendingPush> &pushed, Instant remoteUpdatedAt,
                            Database &database) const = 0;

    /// The ids of rows of the account `ownerID` deleted locally whose delete has not reached the
    /// backend yet, oldest first, at most one batch.
    virtual std::vector<std::string> pendingDeletes(std::string_view ownerID,
                                                    Database &database) const = 0;

    /// Forgets the waiting deletes of these ids once the backend has deleted the rows.
    virtual void markDeleted(const std::vector<std::string> &ids, Database &database) const = 0;
};

} // namespace sayvelo
