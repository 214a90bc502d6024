// Reading the legacy JSON-lines history and moving the file aside without replacing anything.
#include "PersistenceKit/JSONLMigrator.hpp"

#include "PersistenceKit/DateCodec.hpp"
#include "PersistenceKit/PersistenceError.hpp"
#include "PersistenceKit/SettingsKVStore.hpp"
#include "PersistenceKit/TranscriptionsStore.hpp"
#include "XdgDataFolder.hpp"

#include <Core/LeftFile.hpp>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace sayvelo {
namespace {

/// The key-value entry that remembers the digest of a file imported but not moved aside.
constexpr std::string_view kImportedDigestKey = "migration.transcriptionsJSONLImportedSHA256";

// Gives two lower-case hex digits per byte, so the 32-byte digest becomes 64 characters. migrate()
// compares this text with the one kept in the settings, so a change of case or layout would make a
// kept mark stop matching and the file would be imported again.
std::string sha256Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so byte 0x0a becomes "0a" and keeps its leading zero.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xf];
    }
    return hex;
}

// The reference points into `object`, so the caller has to keep that value alive while using the
// result.
const nlohmann::json &member(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end()) {
        throw PersistenceError::readFailed(std::string("missing member \"") + name + "\"");
    }
    return *found;
}

// A JSON null counts as a wrong type here, not as a missing member; both throw.
std::string stringMember(const nlohmann::json &object, const char *name)
{
    const auto &value = member(object, name);
    if (!value.is_string()) {
        throw PersistenceError::readFailed(std::string("member \"") + name + "\" is not a string");
    }
    return value.get<std::string>();
}

/// Throws `PersistenceError::readFailed` with a reason that never quotes the line.
TranscriptionRecord decodeLine(std::string_view line)
{
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error &error) {
        // The library's own messages quote the line, which holds the user's dictation.
        throw PersistenceError::readFailed("not valid JSON (at byte " + std::to_string(error.byte) +
                                           ")");
    } catch (const nlohmann::json::exception &) {
        // A number too large for a double, for one.
        throw PersistenceError::readFailed("the line holds a value out of range");
    }
    // `[1]` or `3` alone is valid JSON and gets past the parser, so the shape is checked before
    // members are looked up.
    if (!object.is_object()) {
        throw PersistenceError::readFailed("the line is not a JSON object");
    }
    const auto &duration = member(object, "durationSeconds");
    // Integers and floating-point numbers both pass: 3 is read as 3.0 below, while "3" in quotes
    // is refused.
    if (!duration.is_number()) {
        throw PersistenceError::readFailed("member \"durationSeconds\" is not a number");
    }
    const auto timestamp = DateCodec::parseInternet(stringMember(object, "timestamp"));
    if (!timestamp) {
        throw PersistenceError::readFailed(
            "member \"timestamp\" is not an internet date-time");
    }
    // The three fields set to none are not looked for in the line, even if it has members of those
    // names.
    return TranscriptionRecord{
        .id = stringMember(object, "id"),
        .timestamp = *timestamp,
        .text = stringMember(object, "text"),
        .originalText = std::nullopt,
        .durationSeconds = duration.get<double>(),
        .backend = stringMember(object, "backend"),
        .language = std::nullopt,
        .error = std::nullopt,
    };
}

/// Renames `from` to `to` unless `to` exists; never replaces it.
void renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    // The kernel checks the target and renames in one step. A separate test for existence would
    // leave a gap in which another process could create `to` and have it replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // Just these two codes lead on to the hard link. Anything else, including EEXIST for a name
    // already taken, is final and thrown.
    if (errno != EINVAL && errno != ENOSYS) {
        throw std::system_error(errno, std::generic_category(), "rename");
    }
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "link");
    }
    // Between the link and this call the file has both names, so its content is never without one.
    // If the removal fails both names stay, and the exception makes migrate() remember the digest
    // of what it has just imported.
    if (::unlink(from.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "unlink");
    }
}

} // namespace

std::optional<std::filesystem::path> JSONLMigrator::defaultFileURL()
{
    // Failing to work out the data folder becomes none, so callers need no handler for it.
    try {
        return applicationDataFolder() / "transcriptions.jsonl";
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

JSONLMigrator::JSONLMigrator(std::filesystem::path jsonlURL, TranscriptionsStore &store,
                             SettingsKVStore &settings)
    : m_log(Log::make("JSONLMigrator")), m_jsonlURL(std::move(jsonlURL)), m_store(store),
      m_settings(settings)
{
}

// Reads the file, imports its lines, then moves it aside. The move comes last so that a run cut
// short leaves the file under its old name to be read again. Returns the number of lines saved by
// this call: 0 for an absent or unusable file and for one imported earlier. The failures handled
// here are logged, not thrown.
std::int64_t JSONLMigrator::migrate()
{
    const auto fileName = m_jsonlURL.filename().string();
    auto file = readLeftFile(m_jsonlURL, kMaxFileBytes, FileLinks::Follow);
    switch (file.kind) {
    case LeftFile::Kind::Absent:
        return 0;
    case LeftFile::Kind::Unusable:
        m_log->error("couldn't read {}: {}", fileName, file.reason);
        return 0;
    case LeftFile::Kind::Read:
        break;
    }
    // The line views below point into this string, so it has to outlive the loop. The digest and
    // the import also see the same bytes, whatever happens to the file meanwhile.
    const std::string bytes = std::move(file.text);
    std::string digest;
    try {
        // Computed before anything is saved: on failure nothing has been imported or renamed, and
        // a later run can start afresh.
        digest = sha256Hex(bytes);
    } catch (const std::exception &error) {
        m_log->error("couldn't read {}: {}", fileName, error.what());
        return 0;
    }

    std::optional<std::string> importedDigest;
    try {
        // If this throws, the mark stays empty and the run goes on as if there were none.
        importedDigest = m_settings.get<std::string>(kImportedDigestKey);
    } catch (const std::exception &error) {
        m_log->error("couldn't read the import mark: {}", error.what());
    }

    std::int64_t count = 0;
    // An empty optional never equals a string, so no mark means not imported. The digest covers
    // the whole file: one line added since makes it differ, and all lines are then read again, not
    // just the new one.
    const bool alreadyImported = importedDigest == digest;
    if (!alreadyImported) {
        std::string_view rest = bytes;
        // "a\n\nb" gives "a", an empty line that is skipped, then "b": the last line needs no
        // newline, because substr() with npos takes all that is left.
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            // Just lines of no characters are skipped quietly. One holding a single space goes to
            // decodeLine() and is logged as malformed.
            if (line.empty()) {
                continue;
            }
            try {
                // Each line stands alone: an error in decoding or in saving is logged and the next
                // line is still tried. The count rises only after save() returns.
                m_store.save(decodeLine(line));
                ++count;
            } catch (const PersistenceError &error) {
                m_log->error("skipping malformed JSONL line: {}", error.text());
            } catch (const std::exception &error) {
                m_log->error("skipping malformed JSONL line: {}", error.what());
            }
        }
    }

    // `+=` adds to the name without a separator, giving "transcriptions.jsonl.migrated" for the
    // default file.
    auto migratedURL = m_jsonlURL;
    migratedURL += ".migrated";
    try {
        // Also runs when the import was skipped, which retries a move that failed before. Lines
        // that were skipped as malformed don't hold it back; they remain readable in the renamed
        // file.
        renameNoReplace(m_jsonlURL, migratedURL);
    } catch (const std::exception &error) {
        m_log->error("couldn't rename {} after import: {}", fileName, error.what());
        // When the import was skipped, the stored mark already equals this digest.
        if (!alreadyImported) {
            try {
                // Without this mark the file, still under its old name, would be imported again by
                // the next run.
                m_settings.set(kImportedDigestKey, digest);
            } catch (const std::exception &markError) {
                m_log->error("couldn't remember the import: {}", markError.what());
            }
        }
    }
    if (!alreadyImported) {
        m_log->info("imported {} transcription(s) from Phase-1 JSONL", count);
    }
    return count;
}

} // namespace sayvelo
