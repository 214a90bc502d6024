// The build's deployment settings: service addresses and public keys that are not user settings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The keys of the deployment settings. The file and the environment use the same names.
namespace DeploymentKeys {
inline constexpr std::string_view shortVersion = "CFBundleShortVersionString";
inline constexpr std::string_view buildVersion = "CFBundleVersion";
inline constexpr std::string_view supabaseURL = "SupabaseURL";
inline constexpr std::string_view supabaseAnonKey = "SupabaseAnonKey";
inline constexpr std::string_view webAuthCallbackURL = "WebAuthCallbackURL";
inline constexpr std::string_view updateFeedURL = "UpdateFeedURL";
inline constexpr std::string_view updatePublicKey = "UpdatePublicEDKey";
inline constexpr std::string_view crashReportDSN = "CrashReportDSN";
inline constexpr std::string_view googleClientID = "GoogleClientID";
inline constexpr std::string_view googleClientSecret = "GoogleClientSecret";
inline constexpr std::string_view cloudBaseURL = "CloudBaseURL";
inline constexpr std::string_view openAIBaseURL = "OpenAIBaseURL";
inline constexpr std::string_view groqBaseURL = "GroqBaseURL";
inline constexpr std::string_view deepgramBaseURL = "DeepgramBaseURL";
inline constexpr std::string_view assemblyAIBaseURL = "AssemblyAIBaseURL";
inline constexpr std::string_view anthropicBaseURL = "AnthropicBaseURL";
inline constexpr std::string_view geminiBaseURL = "GeminiBaseURL";
} // namespace DeploymentKeys

/// The deployment settings of this build: "deployment.json" beside the executable, else in
/// "/usr/share/sayvelo/", with an environment variable of the same name taking precedence over
/// the file's entry. Values are texts; entries of other types count as missing. Immutable after
/// construction, so any thread may read it; owned by the composition root.
class DeploymentSettings {
public:
    using Environment = std::map<std::string, std::string, std::less<>>;

    /// No entries and no environment: every lookup is missing.
    DeploymentSettings() = default;

    /// Entries from `json` (an object of texts) and `environment`. Text that is not a JSON
    /// object leaves only the environment and is logged once, never thrown.
    static DeploymentSettings fromJson(std::string_view json, Environment environment = {});

    /// The largest file read; real ones hold a few dozen short entries.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    /// Entries from `file` and `environment`. A missing file leaves only the environment; so
    /// does one that is not a regular file (a pipe is never waited on), is larger than
    /// `kMaxFileBytes` or is not a JSON object, which is logged once, never thrown.
    static DeploymentSettings fromFile(const std::filesystem::path &file,
                                       Environment environment = {});

    /// Reads the file where a build installs it (see the class comment) and the process
    /// environment. A missing file is normal (every service then runs on its defaults).
    static DeploymentSettings load();

    /// The text under `key`: the environment variable of that name when set, else the file's
    /// entry when it is a text; missing otherwise. An empty text is a present value.
    std::optional<std::string> string(std::string_view key) const;

    /// The environment variable `name` alone, for settings whose own rules name a variable
    /// beside the file's entry (the backend configuration).
    std::optional<std::string> environmentValue(std::string_view name) const;

    /// A service address: the text under `key` when it is usable (not empty, no unexpanded
    /// "$(" placeholder), else `fallback`, the service's real address.
    std::string address(std::string_view key, std::string_view fallback) const;

    /// True when `value` is neither empty nor an unexpanded "$(" build placeholder.
    static bool isUsable(std::string_view value);

private:
    std::map<std::string, std::string, std::less<>> m_entries;
    Environment m_environment;
};

} // namespace sayvelo
