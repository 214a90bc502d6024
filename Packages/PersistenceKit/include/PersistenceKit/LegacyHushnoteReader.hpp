// Read-only access to the database of the Hushnote dictation application, for an import.
#pragma once

#include <Core/AppClock.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// A row of Hushnote's `folders` table.
struct LegacyFolder {
    std::int64_t id = 0;
    std::string name;
    std::int64_t sortOrder = 0;
    Instant createdAt;

    friend bool operator==(const LegacyFolder &, const LegacyFolder &) = default;
};

/// A row of Hushnote's `notes` table.
struct LegacyNote {
    std::int64_t id = 0;
    std::string title;
    std::string content;
    std::optional<std::int64_t> folderID;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const LegacyNote &, const LegacyNote &) = default;
};

/// A row of Hushnote's `transcriptions` table.
struct LegacyTranscription {
    std::int64_t id = 0;
    std::string text;
    std::optional<std::string> originalText;
    Instant timestamp;
    std::optional<std::string> provider;

    friend bool operator==(const LegacyTranscription &, const LegacyTranscription &) = default;
};

/// Reads another application's database strictly read-only: it never creates, writes or
/// checkpoints the file. Each call opens its own read-only connection, reads one snapshot and
/// closes it. Copyable value that borrows its clock; any thread, but the calls block on disk:
/// never the main thread.
class LegacyHushnoteReader {
public:
    struct Counts {
        std::int64_t folders = 0;
        std::int64_t notes = 0;
        std::int64_t transcriptions = 0;

        bool isEmpty() const { return folders == 0 && notes == 0 && transcriptions == 0; }
        friend bool operator==(const Counts &, const Counts &) = default;
    };

    /// `clock` dates the rows whose time is missing; it must outlive the reader.
    LegacyHushnoteReader(std::filesystem::path fileURL, const AppClock &clock)
        : m_fileURL(std::move(fileURL)), m_clock(&clock)
    {
    }

    const std::filesystem::path &fileURL() const { return m_fileURL; }

    /// Whether anything (a file or a folder) exists at the path; opens nothing.
    bool isAvailable() const;

    /// Each throws `PersistenceError::readFailed` ("legacy database not found at <path>") when
    /// nothing is at the path, `PersistenceError::databaseOpenFailed` when it is no regular file
    /// (a pipe is never opened) or no readable SQLite database, the database's own
    /// `SQLite::Exception` when a table or column is missing, and `PersistenceError::readFailed`
    /// when a cell does not convert to its field.
    Counts counts() const;
    /// Folders by ascending `sort_order`.
    std::vector<LegacyFolder> folders() const;
    /// Notes by ascending `created_at`.
    std::vector<LegacyNote> notes() const;
    /// Transcriptions by ascending `timestamp`.
    std::vector<LegacyTranscription> transcriptions() const;

private:
    std::filesystem::path m_fileURL;
    // A pointer so the reader stays copyable.
    const AppClock *m_clock;
};

} // namespace sayvelo
