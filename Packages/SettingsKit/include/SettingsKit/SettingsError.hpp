// The failures of reading and writing settings, with their user-facing texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// A failed settings operation. Plain value; any thread.
class SettingsError : public std::exception {
public:
    enum class Kind {
        /// A keyring call failed; `status()` says how.
        KeychainFailure,
        /// The value cannot be encoded to JSON; `reason()` says why.
        EncodingFailed,
        /// The stored bytes do not decode as the requested type; `reason()` says why.
        DecodingFailed,
        /// The settings file cannot be read or written; `reason()` says why.
        FileFailed,
    };

    /// Keyring statuses. They keep the numbers these conditions have always had in the
    /// application's keychain code, so logs and support texts read the same everywhere.
    static constexpr std::int32_t kStatusSuccess = 0;
    /// No item under the name; never raised, the operations treat it as "nothing stored".
    static constexpr std::int32_t kStatusItemNotFound = -25300;
    /// No Secret Service answers on the session bus, or it has no default keyring.
    static constexpr std::int32_t kStatusNotAvailable = -25291;
    /// The keyring (or the item) is locked; the application never prompts to unlock it.
    static constexpr std::int32_t kStatusLocked = -25308;
    /// Any other failure of the Secret Service.
    static constexpr std::int32_t kStatusInternal = -26276;

    static SettingsError keychainFailure(std::int32_t status);
    static SettingsError encodingFailed(std::string reason);
    static SettingsError decodingFailed(std::string reason);
    static SettingsError fileFailed(std::string reason);

    Kind kind() const { return m_kind; }
    /// The keyring status of `KeychainFailure`; 0 otherwise.
    std::int32_t status() const { return m_status; }
    /// The reason of the other cases; empty for `KeychainFailure`. Never holds a stored value.
    const std::string &reason() const { return m_reason; }

    std::string userMessage() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const SettingsError &a, const SettingsError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_reason == b.m_reason;
    }

private:
    SettingsError(Kind kind, std::int32_t status, std::string reason);

    Kind m_kind;
    std::int32_t m_status;
    std::string m_reason;
    std::string m_what;
};

} // namespace sayvelo
