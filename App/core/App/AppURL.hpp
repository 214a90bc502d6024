// The application's callback addresses: their parts, the form logs show, and where they go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Where a callback address is handed: the sign-in callback, the return from checkout, or
/// nowhere.
enum class AppURLRoute { Auth, Billing, Ignored, NoHost };

/// A callback address split into the parts routing and logging need. Plain value; any thread.
class AppURL {
public:
    /// Splits `text` ("scheme://[user@]host[:port][/path][?query][#fragment]"); an address
    /// without "//" has no host. Never fails: what cannot be read stays empty.
    static AppURL parse(std::string_view text);

    /// The address exactly as received, for the code that completes a sign-in.
    const std::string &text() const { return m_text; }
    const std::string &scheme() const { return m_scheme; }
    /// The host as written; none when the address has no host or an empty one.
    const std::optional<std::string> &host() const { return m_host; }

    /// The address without its query, fragment and user part, as every log line shows it: the
    /// query of a sign-in callback carries the one-time code.
    std::string loggable() const;

    /// The handler for the host, compared without regard to case; the scheme is not examined.
    AppURLRoute route() const;

    /// Why `text` is not an address the application takes in, as the sender is told; none when it
    /// is one. An address must be valid UTF-8 without control characters (C0, DEL, C1), so that
    /// none reaches a log line, a terminal or the sign-in store raw.
    static std::optional<std::string> refusalReason(std::string_view text);

private:
    std::string m_text;
    std::string m_scheme;
    std::optional<std::string> m_host;
    std::string m_hostAndPort;
    std::string m_path;
    bool m_hasAuthority = false;
};

/// ASCII lower case, as hosts compare.
std::string lowercasedHost(std::string_view host);

} // namespace sayvelo
