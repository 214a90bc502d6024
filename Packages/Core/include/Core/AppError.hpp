// The error value for failures that cut across areas, with its user-facing texts.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The application's failure that belongs to no single area. Plain value; any thread.
class AppError : public std::exception {
public:
    /// A capability the user has to grant.
    enum class Permission { Microphone, Accessibility, InputMonitoring, Calendar, SystemAudioCapture };

    enum class Kind {
        PermissionDenied,
        SubprocessFailed,
        TranscriptionFailed,
        DatabaseCorrupt,
        NotImplemented,
        NetworkUnavailable,
    };

    static AppError permissionDenied(Permission capability);
    static AppError subprocessFailed(std::string binary, std::int32_t exitCode, std::string stderrText);
    static AppError transcriptionFailed(std::string reason);
    static AppError databaseCorrupt(std::string detail);
    static AppError notImplemented(std::string feature);
    static AppError networkUnavailable();

    Kind kind() const { return m_kind; }
    /// The missing permission of `PermissionDenied`.
    Permission capability() const { return m_capability; }
    /// The exit status of `SubprocessFailed`.
    std::int32_t exitCode() const { return m_exitCode; }
    /// The binary of `SubprocessFailed`, the reason, detail or feature of the other text cases.
    const std::string &text() const { return m_text; }
    /// The standard-error output of `SubprocessFailed`; shown in neither user text.
    const std::string &stderrText() const { return m_stderr; }

    std::string userMessage() const;
    std::optional<std::string> recoverySuggestion() const;
    const char *what() const noexcept override;

    friend bool operator==(const AppError &, const AppError &);

private:
    explicit AppError(Kind kind) : m_kind(kind) {}
    // Fills the text `what()` returns, once, so reading it never writes.
    static AppError finished(AppError error);

    Kind m_kind;
    Permission m_capability = Permission::Microphone;
    std::int32_t m_exitCode = 0;
    std::string m_text;
    std::string m_stderr;
    std::string m_what;
};

/// The permission's stored text, equal to its case name ("inputMonitoring").
std::string_view rawValue(AppError::Permission permission);
/// The permission with exactly this text (case-sensitive), or none.
std::optional<AppError::Permission> permissionFromRawValue(std::string_view text);

} // namespace sayvelo
