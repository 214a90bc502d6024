// One note as it is stored.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "notes". Dates keep whole milliseconds in the database.
/// Plain value; any thread.
struct NoteRecord {
    /// The note's identifier; notes made by the application use a lower-case UUID.
    std::string id;
    /// The folder holding the note; absent for a note in no folder.
    std::optional<std::string> folderID;
    /// Stored exactly as given.
    std::string title;
    /// The body as Markdown.
    std::string contentMarkdown;
    /// Set by the caller, never changed by the store.
    Instant createdAt;
    /// Time of the last save, soft deletion or restore.
    Instant updatedAt;
    /// Time of the soft deletion; absent for a live note.
    std::optional<Instant> deletedAt;

    bool isDeleted() const { return deletedAt.has_value(); }

    friend bool operator==(const NoteRecord &, const NoteRecord &) = default;
};

} // namespace sayvelo
