// Texts of the cross-area error.
#include "Core/AppError.hpp"

#include "Core/Assert.hpp"

#include <array>
#include <cctype>

namespace sayvelo {
namespace {

// Builds the application's errors and derives their texts from the kind and its fields. Each
// factory fills in what its kind needs and passes the error through finished(), which stores the
// user message for what() to return later. The names from rawValue() serve both the messages and
// the lookup in permissionFromRawValue(), which searches this array, so a permission left out here
// cannot be read back from its text.
constexpr std::array kPermissions = {
    AppError::Permission::Microphone,      AppError::Permission::Accessibility,
    AppError::Permission::InputMonitoring, AppError::Permission::Calendar,
    AppError::Permission::SystemAudioCapture,
};

// First letter of each white-space separated word upper case, the rest lower case: the raw
// texts are single camel-case words, so "inputMonitoring" becomes "Inputmonitoring".
std::string capitalized(std::string_view text)
{
    std::string out;
    bool atWordStart = true;
    for (char c : text) {
        // The <cctype> functions need a value in unsigned char range; a plain char from a
        // multi-byte character may be negative.
        const auto uc = static_cast<unsigned char>(c);
        if (std::isspace(uc)) {
            atWordStart = true;
            out.push_back(c);
            continue;
        }
        out.push_back(static_cast<char>(atWordStart ? std::toupper(uc) : std::tolower(uc)));
        atWordStart = false;
    }
    return out;
}

} // namespace

// The views refer to string literals, so they stay valid for the whole run. Changing a spelling
// changes both the user messages and the texts that permissionFromRawValue() accepts.
std::string_view rawValue(AppError::Permission permission)
{
    switch (permission) {
    case AppError::Permission::Microphone:
        return "microphone";
    case AppError::Permission::Accessibility:
        return "accessibility";
    case AppError::Permission::InputMonitoring:
        return "inputMonitoring";
    case AppError::Permission::Calendar:
        return "calendar";
    case AppError::Permission::SystemAudioCapture:
        return "systemAudioCapture";
    }
    SAYVELO_UNREACHABLE("unknown permission");
}

// The match is exact, including case: "calendar" is found, "Calendar" gives none.
std::optional<AppError::Permission> permissionFromRawValue(std::string_view text)
{
    for (auto permission : kPermissions) {
        if (rawValue(permission) == text) {
            return permission;
        }
    }
    return std::nullopt;
}

AppError AppError::finished(AppError error)
{
    // Must come after the fields are set, since the message is built from them; a field changed
    // later would leave m_what out of date.
    error.m_what = error.userMessage();
    return error;
}

AppError AppError::permissionDenied(Permission capability)
{
    AppError error(Kind::PermissionDenied);
    error.m_capability = capability;
    return finished(std::move(error));
}

AppError AppError::subprocessFailed(std::string binary, std::int32_t exitCode, std::string stderrText)
{
    AppError error(Kind::SubprocessFailed);
    // m_text is shared between kinds: the binary here, a reason, detail or feature in other
    // factories.
    error.m_text = std::move(binary);
    error.m_exitCode = exitCode;
    // Kept for callers and for equality; neither user-facing text includes it.
    error.m_stderr = std::move(stderrText);
    return finished(std::move(error));
}

AppError AppError::transcriptionFailed(std::string reason)
{
    AppError error(Kind::TranscriptionFailed);
    error.m_text = std::move(reason);
    return finished(std::move(error));
}

AppError AppError::databaseCorrupt(std::string detail)
{
    AppError error(Kind::DatabaseCorrupt);
    error.m_text = std::move(detail);
    return finished(std::move(error));
}

AppError AppError::notImplemented(std::string feature)
{
    AppError error(Kind::NotImplemented);
    error.m_text = std::move(feature);
    return finished(std::move(error));
}

AppError AppError::networkUnavailable()
{
    return finished(AppError(Kind::NetworkUnavailable));
}

// Needs the fields of the current kind: a binary "tool" with exit code 2 gives "tool exited with
// code 2."
std::string AppError::userMessage() const
{
    switch (m_kind) {
    case Kind::PermissionDenied:
        return "Sayvelo needs " + std::string(rawValue(m_capability)) + " access to do that.";
    case Kind::SubprocessFailed:
        return m_text + " exited with code " + std::to_string(m_exitCode) + ".";
    case Kind::TranscriptionFailed:
        return "Transcription failed: " + m_text;
    case Kind::DatabaseCorrupt:
        return "Data store problem: " + m_text;
    case Kind::NotImplemented:
        return m_text + " isn't available yet.";
    case Kind::NetworkUnavailable:
        return "No network connection.";
    }
    SAYVELO_UNREACHABLE("unknown AppError kind");
}

// Only NotImplemented has no suggestion, so callers must handle an empty result.
std::optional<std::string> AppError::recoverySuggestion() const
{
    switch (m_kind) {
    case Kind::PermissionDenied:
        // The desktop's own settings application stands where the macOS one is named.
        return "Open Settings → Privacy → " + capitalized(rawValue(m_capability)) + ".";
    case Kind::SubprocessFailed:
        return "Try again, or switch engines in Settings → Speech-to-Text.";
    case Kind::TranscriptionFailed:
        return "Check your internet connection and API key.";
    case Kind::DatabaseCorrupt:
        return "Restart Sayvelo. If this persists, contact support.";
    case Kind::NotImplemented:
        return std::nullopt;
    case Kind::NetworkUnavailable:
        return "Switch to a local transcription engine in Settings.";
    }
    SAYVELO_UNREACHABLE("unknown AppError kind");
}

const char *AppError::what() const noexcept
{
    // Returns the stored text because a noexcept function must not build a string that could
    // throw; the pointer lasts no longer than this error's unmodified m_what.
    return m_what.c_str();
}

bool operator==(const AppError &a, const AppError &b)
{
    // m_what is left out because it derives from fields compared here. Errors with the same
    // message can still differ, through m_stderr.
    return a.m_kind == b.m_kind && a.m_capability == b.m_capability &&
           a.m_exitCode == b.m_exitCode && a.m_text == b.m_text && a.m_stderr == b.m_stderr;
}

} // namespace sayvelo
