// Splitting an address into the parts the account code looks at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sayvelo {

/// An address split without resolving it against any base: scheme, host, and the raw query and
/// fragment. Plain value; any thread.
struct WebAddress {
    /// Empty for an address without a scheme.
    std::string scheme;
    /// The host of an address with an authority ("//host"), in lower case, without brackets,
    /// user or port; none otherwise.
    std::optional<std::string> host;
    /// Everything before the query and the fragment.
    std::string withoutQuery;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// The percent-decoded query items in order; an item without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;
    /// The decoded value of the first query item named exactly `name`.
    std::optional<std::string> queryValue(std::string_view name) const;
    /// The fragment read as "name=value&..." items (how the service returns implicit tokens).
    std::optional<std::string> fragmentValue(std::string_view name) const;
    /// Whether the host names this machine (localhost, 127.0.0.0/8 or ::1).
    bool isLoopback() const;
};

/// The parts of `text`, or none when it is empty or is not a well-formed address (blanks,
/// control or non-ASCII characters, characters an address never holds, a broken
/// percent-escape).
std::optional<WebAddress> parseWebAddress(std::string_view text);

} // namespace sayvelo
