// The synced local table: what the notes, folders and transcriptions tables share.
#pragma once

#include "SyncKit/Syncable.hpp"

#include <Core/AppClock.hpp>

namespace sayvelo {

namespace synced {
struct TableSpec;
}

/// A `Syncable` over one local table described by its columns and rules. Collects at most 200
/// waiting rows ("pending", owned by the given account) per call, oldest first. Waiting deletes
/// come from the database's queue of deletes that must still reach the backend. Writes remote rows
/// in one transaction: ids and owners lower-cased, rows of another account ignored, a remote
/// delete of a row this device never stored ignored. Marks a pushed row only while it still
/// holds exactly what was sent. Read failures throw `PersistenceError::readFailed`, write
/// failures `PersistenceError::writeFailed` (nothing of the call is written). `clock` gives the
/// current time for missing dates.
/// Any thread; holds no state. Owned by the sync engine; borrows the clock.
class SyncedTable : public Syncable {
public:
    std::string_view tableName() const override;
    std::vector<PendingPush> pendingPush(std::optional<Instant> afterSyncedAt,
                                         std::string_view ownerID,
                                         Database &database) const override;
    void applyRemote(const std::vector<RemoteRow> &rows, std::string_view signedInUserID,
                     Database &database) const override;
    void markPushed(const std::vector<PendingPush> &pushed, Instant remoteUpdatedAt,
                    Database &database) const override;
    std::vector<std::string> pendingDeletes(std::string_view ownerID,
                                            Database &database) const override;
    void markDeleted(const std::vector<std::string> &ids, Database &database) const override;

protected:
    SyncedTable(const synced::TableSpec &spec, const AppClock &clock) : m_spec(spec), m_clock(clock)
    {
    }

private:
    const synced::TableSpec &m_spec;
    const AppClock &m_clock;
};

} // namespace sayvelo
