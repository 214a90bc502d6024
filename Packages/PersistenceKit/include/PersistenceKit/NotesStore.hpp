// Saving, soft-deleting, listing and searching notes.
#pragma once

#include "PersistenceKit/LocalChangeCallback.hpp"
#include "PersistenceKit/NoteRecord.hpp"

#include <Core/AppClock.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;

/// Whether a count includes soft-deleted notes.
enum class IncludeDeleted { No, Yes };

/// The store of `NoteRecord`s over the shared database. Every operation is one transaction;
/// failed writes throw `PersistenceError::writeFailed` and change nothing, failed reads throw
/// `PersistenceError::readFailed`. After each successful change the change callback runs on the
/// calling thread, after the commit and outside any database lock. Identifiers compare exactly.
/// Any thread; serialises internally. Owned by the composition root; borrows the `Database`.
class NotesStore {
public:
    explicit NotesStore(Database &database, const AppClock &clock);

    /// Replaces the change callback; an empty function removes it.
    void setOnLocalChange(std::function<void()> callback);

    /// Stores a copy of `note` with `updatedAt` set to now (to the millisecond) and returns it.
    /// An existing row is updated in place (its rowid, full-text entry and actions stay), with
    /// every column taking the copy's value (`deleted_at` included) and the sync columns set
    /// back to a new row's values. A `folderID` that names no folder fails.
    NoteRecord save(const NoteRecord &note);
    /// Sets `deleted_at` and `updated_at` to `at` and marks the row as waiting to be synced. No
    /// matching row is no error; the callback runs either way.
    void softDelete(std::string_view id, Instant at);
    /// Clears `deleted_at`, sets `updated_at` to now and marks the row as waiting to be synced;
    /// the callback runs either way.
    void restore(std::string_view id);
    /// Deletes the note (and its actions); returns whether there was one. The callback runs only
    /// when a row went.
    bool hardDelete(std::string_view id);

    /// The note with exactly this id, soft-deleted or not.
    std::optional<NoteRecord> find(std::string_view id);
    /// Live notes filed in `folder` (not its subfolders), or live notes of every folder and none
    /// when `folder` is absent, most recently changed first, at most `limit` (absent or
    /// negative: no bound).
    std::vector<NoteRecord> list(std::optional<std::string> folder = std::nullopt,
                                 std::optional<std::int64_t> limit = std::nullopt);
    std::int64_t count(IncludeDeleted includeDeleted);
    /// Live notes whose title or body holds any word of `text`, most recently changed first, at
    /// most `limit` (negative: no bound). Text with no word gives an empty list.
    std::vector<NoteRecord> search(std::string_view text, std::int64_t limit);

private:
    Database &m_database;
    const AppClock &m_clock;
    LocalChangeCallback m_onLocalChange;
};

} // namespace sayvelo
