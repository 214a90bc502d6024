// Saving, deleting, listing and searching finished dictations.
#pragma once

#include "PersistenceKit/LocalChangeCallback.hpp"
#include "PersistenceKit/TranscriptionRecord.hpp"

#include <Core/AppClock.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;

/// The store of `TranscriptionRecord`s over the shared database. Every operation is one
/// transaction; failed writes throw `PersistenceError::writeFailed` and change nothing, failed
/// reads throw `PersistenceError::readFailed`. After each successful change the change callback
/// runs on the calling thread, after the commit and outside any database lock.
/// Any thread; serialises internally. Owned by the composition root; borrows the `Database`.
class TranscriptionsStore {
public:
    explicit TranscriptionsStore(Database &database);

    /// Replaces the change callback; an empty function removes it. The callback must not call
    /// back into this store.
    void setOnLocalChange(std::function<void()> callback);

    /// Inserts the record, or updates the row with its `id` in place (keeping its rowid) and sets
    /// its sync columns back to a new row's values (`user_id` and `remote_updated_at` NULL,
    /// `sync_status` "pending").
    void save(const TranscriptionRecord &record);
    /// Deletes the row with exactly this `id`; returns whether there was one. The callback runs
    /// only when a row was deleted.
    bool deleteRecord(std::string_view id);
    /// Deletes every row; the callback runs even when the table was empty.
    void deleteAll();

    /// The row whose `id` equals `id` byte for byte, or nothing.
    std::optional<TranscriptionRecord> find(std::string_view id);
    /// Newest first; at most `limit` rows when given (a negative limit sets no bound).
    std::vector<TranscriptionRecord> recent(std::optional<std::int64_t> limit = std::nullopt);
    /// Rows at or after `start` (to the millisecond), newest first, limited as `recent`.
    std::vector<TranscriptionRecord> since(Instant start,
                                           std::optional<std::int64_t> limit = std::nullopt);
    std::int64_t count();
    /// Rows whose `text` or `original_text` holds any word of `text` (inflected forms match),
    /// newest first, at most `limit` (negative: no bound). Text with no word gives an empty list
    /// without touching the database; no text can inject query syntax.
    std::vector<TranscriptionRecord> search(std::string_view text, std::int64_t limit);

private:
    Database &m_database;
    LocalChangeCallback m_onLocalChange;
};

} // namespace sayvelo
