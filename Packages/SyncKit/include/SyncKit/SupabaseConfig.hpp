// Where the account backend lives and the public key it is spoken to with.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Why the backend configuration could not be read. `load` only ever gives `MissingURL`.
/// Plain value; any thread.
class SupabaseConfigError : public std::exception {
public:
    enum class Kind { MissingURL, MissingAnonKey };

    explicit SupabaseConfigError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    friend bool operator==(const SupabaseConfigError &a, const SupabaseConfigError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

/// The backend's base address and public (anonymous) key, as the deployment settings and the
/// environment give them. The key is configuration, never built into the program.
/// Immutable value; any thread.
struct SupabaseConfig {
    /// Gives the text under a name, or none when there is no text there.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    /// Used when no usable callback address is configured.
    static constexpr std::string_view kDefaultCallbackURL = "https://sayvelo.ai/auth/callback";

    std::string url;
    std::string anonKey;

    /// The deployment entry "SupabaseURL" (even an empty one) wins over the environment's
    /// "SUPABASE_URL"; the key likewise with "SupabaseAnonKey" and "SUPABASE_ANON_KEY". Nothing
    /// is trimmed. Throws `SupabaseConfigError` (`MissingURL`) when the address is empty or is
    /// not an address; an empty key is accepted here.
    static SupabaseConfig load(const Lookup &deployment, const Lookup &environment);

    /// True when the key is neither empty nor a "$(" placeholder and the address travels
    /// safely: https, or plain http only to this machine.
    bool isConfigured() const;
    /// The address is https, or http to this machine; the password and tokens never cross a
    /// network in clear.
    bool hasSecureAddress() const;

    /// The configured callback address of the browser sign-in, trimmed of blanks and line
    /// breaks at both ends; the built-in default when none is set, it is blank or it is not an
    /// address.
    static std::string callbackURL(const std::optional<std::string> &configured);

    friend bool operator==(const SupabaseConfig &, const SupabaseConfig &) = default;
};

} // namespace sayvelo
