// User-facing texts of settings failures.
#include "SettingsKit/SettingsError.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// m_what is built by userMessage(), which reads the other three members. Members are initialised
// in the order the class declares them, so m_what has to be declared last of the four.
SettingsError::SettingsError(Kind kind, std::int32_t status, std::string reason)
    : m_kind(kind), m_status(status), m_reason(std::move(reason)), m_what(userMessage())
{
}

// Carries no reason, so the status is all the text can show: status 5 gives "Keyring operation
// failed (5)."
SettingsError SettingsError::keychainFailure(std::int32_t status)
{
    return SettingsError(Kind::KeychainFailure, status, {});
}

SettingsError SettingsError::encodingFailed(std::string reason)
{
    return SettingsError(Kind::EncodingFailed, 0, std::move(reason));
}

SettingsError SettingsError::decodingFailed(std::string reason)
{
    return SettingsError(Kind::DecodingFailed, 0, std::move(reason));
}

SettingsError SettingsError::fileFailed(std::string reason)
{
    return SettingsError(Kind::FileFailed, 0, std::move(reason));
}

std::string SettingsError::userMessage() const
{
    // There is no default case, so a compiler can warn when a new Kind has no text.
    switch (m_kind) {
    case Kind::KeychainFailure:
        return "Keyring operation failed (" + std::to_string(m_status) + ").";
    case Kind::EncodingFailed:
        return "Failed to encode setting: " + m_reason;
    case Kind::DecodingFailed:
        return "Failed to decode setting: " + m_reason;
    case Kind::FileFailed:
        return "Failed to access the settings file: " + m_reason;
    }
    SAYVELO_UNREACHABLE("unknown SettingsError kind");
}

} // namespace sayvelo
