// User preferences in the JSON settings file under the XDG configuration folder.
#pragma once

#include "SettingsKit/DefaultsStore.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>

namespace sayvelo {

/// Keeps each setting's envelope bytes as a JSON string under its name in one JSON object file.
/// Every read reads the file anew, so other store objects and processes see each other's
/// writes. A write takes an exclusive lock on "<file>.lock", re-reads the file, and replaces it
/// atomically (temporary file in the same folder, fsync, rename) with mode 0600; temporary files
/// that writers killed before their rename left behind are removed under the same lock. Any
/// thread; the
/// file lock serialises writers across threads and processes. Owned by the settings store.
class SystemDefaultsStore final : public DefaultsStore {
public:
    /// The largest settings file read. Real ones hold a few kilobytes of preferences; a larger
    /// file is not one this store wrote, and is reported and left alone like a broken one.
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

    explicit SystemDefaultsStore(std::filesystem::path file);

    /// $XDG_CONFIG_HOME/sayvelo/settings.json, with ~/.config when XDG_CONFIG_HOME is unset.
    static std::filesystem::path standardPath();

    const std::filesystem::path &path() const { return m_file; }

    /// Succeeds without touching the file when nothing is stored under `name`. Throws
    /// `SettingsError::fileFailed` when the file cannot be read or replaced; a file that is not
    /// a JSON object is never overwritten.
    void remove(std::string_view name) override;
    /// Nothing when the file or the entry is missing, or the entry is not a JSON string. Throws
    /// `SettingsError::fileFailed` when the file exists but cannot be read, is not a regular file
    /// (a pipe is never waited on), is larger than `kMaxFileBytes` or is not a JSON object.
    std::optional<std::string> loadData(std::string_view name) override;
    /// Throws `SettingsError::fileFailed` when the folder or file cannot be written, or when
    /// the existing file is not a JSON object (it is left as it is).
    void storeData(std::string_view name, const std::string &bytes) override;

    /// Runs `hook` after the temporary file is complete and before it replaces the file.
    void setBeforeReplaceHookForTesting(std::function<void()> hook);

private:
    void update(std::string_view name, const std::optional<std::string> &bytes);

    const std::filesystem::path m_file;
    std::function<void()> m_beforeReplaceHook;
};

} // namespace sayvelo
