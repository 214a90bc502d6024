// The one-time import of the transcript history that earlier versions kept in a JSON-lines file.
#pragma once

#include <Core/Log.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sayvelo {

class SettingsKVStore;
class TranscriptionsStore;

/// Saves every readable line of "transcriptions.jsonl" as a transcription and then moves the
/// file aside to "transcriptions.jsonl.migrated" (never over an existing file of that name).
/// When the file cannot be moved, the digest of its content is remembered in the key-value
/// table so that a later start does not import it again (which would bring back records the
/// user deleted since). Logs under the category "JSONLMigrator".
/// Any thread, one call at a time. Owned by the start-up job; borrows both stores.
class JSONLMigrator {
public:
    /// The largest file imported. A history of this size holds over a hundred thousand
    /// dictations; anything larger is not one of ours and is left alone.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

    /// "$XDG_DATA_HOME/sayvelo/transcriptions.jsonl", beside the database file; none when no
    /// data folder can be named (a file in the shared temporary folder could be anyone's).
    static std::optional<std::filesystem::path> defaultFileURL();

    JSONLMigrator(std::filesystem::path jsonlURL, TranscriptionsStore &store,
                  SettingsKVStore &settings);

    /// Imports the file if it exists and returns the number of lines saved. Never throws: a
    /// missing file gives 0 silently; one that cannot be read, is not a regular file (a pipe is
    /// never waited on) or is larger than `kMaxFileBytes` gives 0 with an error line saying why
    /// and stays where it is; a malformed line or failed save is skipped with an error line.
    std::int64_t migrate();

private:
    Logger m_log;
    std::filesystem::path m_jsonlURL;
    TranscriptionsStore &m_store;
    SettingsKVStore &m_settings;
};

} // namespace sayvelo
