// Splitting callback addresses by hand: they come from another process and may be malformed.
#include "App/AppURL.hpp"

#include <Core/Utf8.hpp>

#include <algorithm>

namespace sayvelo {

// Cuts a callback address into scheme, authority and path, then uses those parts to pick a handler
// and to build the form that logs show. Parsing narrows a view from the left and copies each part
// out, so the result does not depend on the caller's buffer. The original text is kept whole
// beside the parts, query included. Validation is a separate static check that parsing does not
// call, and routing reads nothing but the host, after folding its ASCII case.
AppURL AppURL::parse(std::string_view text)
{
    AppURL url;
    url.m_text = std::string(text);
    // Query and fragment end the part routing looks at, wherever they start.
    std::string_view head = text.substr(0, text.find_first_of("?#"));
    const auto colon = head.find(':');
    // A colon ends a scheme only when no slash comes before it: "a/b:c" has none. With no slash at
    // all, find gives npos, which is greater than any position, so "x:y" still yields "x".
    if (colon != std::string_view::npos && head.find('/') > colon) {
        url.m_scheme = std::string(head.substr(0, colon));
        head.remove_prefix(colon + 1);
    }
    if (head.substr(0, 2) == "//") {
        head.remove_prefix(2);
        url.m_hasAuthority = true;
        const auto slash = head.find('/');
        std::string_view authority = head.substr(0, slash);
        // The path keeps its leading slash. The npos case is handled apart because substr throws
        // when its start lies past the end.
        url.m_path = slash == std::string_view::npos ? std::string() : std::string(head.substr(slash));
        // The last '@' ends the user part, so "a@b@auth" leaves "auth". This runs before
        // m_hostAndPort is set, which keeps the user part out of loggable().
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        url.m_hostAndPort = std::string(authority);
        std::string_view host = authority;
        // Colons inside brackets belong to the host: "[::1]:80" gives "[::1]". If the closing
        // bracket is missing, the whole rest is taken as the host.
        if (!host.empty() && host.front() == '[') {
            host = host.substr(0, host.find(']') == std::string_view::npos ? host.size()
                                                                          : host.find(']') + 1);
        } else if (const auto portColon = host.find(':'); portColon != std::string_view::npos) {
            host = host.substr(0, portColon);
        }
        if (!host.empty()) {
            url.m_host = std::string(host);
        }
    } else {
        url.m_path = std::string(head);
    }
    return url;
}

std::string AppURL::loggable() const
{
    std::string out;
    if (!m_scheme.empty()) {
        out += m_scheme + ":";
    }
    if (m_hasAuthority) {
        out += "//" + m_hostAndPort;
    }
    return out + m_path;
}

AppURLRoute AppURL::route() const
{
    if (!m_host) {
        return AppURLRoute::NoHost;
    }
    const auto host = lowercasedHost(*m_host);
    if (host == "auth") {
        return AppURLRoute::Auth;
    }
    if (host == "billing") {
        return AppURLRoute::Billing;
    }
    return AppURLRoute::Ignored;
}

std::optional<std::string> AppURL::refusalReason(std::string_view text)
{
    if (!isValidUtf8(text)) {
        return "the address is not valid UTF-8";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // In valid UTF-8, U+0080 to U+009F are exactly 0xC2 followed by 0x80 to 0x9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // A space (0x20) passes, but a newline is refused, which matters because forwarded
        // requests carry one address per line.
        if (byte < 0x20 || byte == 0x7F || c1) {
            return "the address holds a control character";
        }
    }
    return std::nullopt;
}

std::string lowercasedHost(std::string_view host)
{
    std::string out(host);
    // Works on bytes without the locale, so bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return out;
}

} // namespace sayvelo
