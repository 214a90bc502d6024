// One folder of notes as it is stored.
#pragma once

#include <Core/AppClock.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "folders". Dates keep whole milliseconds in the database.
/// Plain value; any thread.
struct FolderRecord {
    /// The folder's identifier; folders made by the application use a lower-case UUID.
    std::string id;
    /// The enclosing folder; absent for a top-level folder.
    std::optional<std::string> parentID;
    /// Stored exactly as given; not unique.
    std::string name;
    /// Position among siblings, smaller first.
    std::int64_t sortOrder = 0;
    /// Set by the caller.
    Instant createdAt;
    /// Time of the soft deletion; absent for a live folder.
    std::optional<Instant> deletedAt;

    bool isDeleted() const { return deletedAt.has_value(); }

    friend bool operator==(const FolderRecord &, const FolderRecord &) = default;
};

} // namespace sayvelo
