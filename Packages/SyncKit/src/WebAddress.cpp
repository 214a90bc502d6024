// Splitting an address into the parts the account code looks at.
#include "WebAddress.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

// Splits an address with parseWebAddress and answers questions about the parts. Parsing first
// rejects the whole text on a forbidden character or a broken percent-escape, then cuts off
// fragment, query, scheme and authority in that order. Query and fragment are stored raw;
// queryItems, queryValue and fragmentValue split and then decode them anew on each call, so an
// escaped "&" or "=" stays inside its item. isLoopback relies on the host having been lower-cased
// and stripped of brackets during parsing.
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a character that isHex accepted. "F" becomes 'f' - 'a' + 10 = 15, so "%2F" decodes to 2
// * 16 + 15 = 47, a slash.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::string percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isAllowedCharacter(char c)
{
    // Bytes from 0x7f up cover DEL and every byte of a non-ASCII UTF-8 character; the cast keeps
    // them from comparing as negative. Square brackets stay allowed because an IPv6 host needs
    // them.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) {
        return false;
    }
    return std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

bool isSchemeText(std::string_view text)
{
    if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
               c == '.';
    });
}

std::vector<std::pair<std::string, std::optional<std::string>>> items(std::string_view text)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    std::size_t start = 0;
    // Empty items are skipped: "a=1&&b" yields "a" with "1" and "b" with no value. The last step
    // sets start to size + 1, which ends the loop even for an empty text.
    while (start <= text.size()) {
        const auto end = std::min(text.find('&', start), text.size());
        const auto item = text.substr(start, end - start);
        if (!item.empty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c".
            const auto equals = item.find('=');
            if (equals == std::string_view::npos) {
                out.emplace_back(percentDecoded(item, true), std::nullopt);
            } else {
                out.emplace_back(percentDecoded(item.substr(0, equals), true),
                                 percentDecoded(item.substr(equals + 1), true));
            }
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> firstValue(std::string_view text, std::string_view name)
{
    for (auto &[itemName, value] : items(text)) {
        if (itemName == name) {
            // A name without "=" gives an empty string, which callers can tell from the nullopt of
            // a missing name.
            return value.value_or("");
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<std::pair<std::string, std::optional<std::string>>> WebAddress::queryItems() const
{
    return query ? items(*query) : decltype(items("")){};
}

std::optional<std::string> WebAddress::queryValue(std::string_view name) const
{
    return query ? firstValue(*query, name) : std::nullopt;
}

std::optional<std::string> WebAddress::fragmentValue(std::string_view name) const
{
    return fragment ? firstValue(*fragment, name) : std::nullopt;
}

bool WebAddress::isLoopback() const
{
    if (!host) {
        return false;
    }
    if (*host == "localhost" || *host == "::1") {
        return true;
    }
    // 127.0.0.0/8 written as a dotted quad.
    if (host->rfind("127.", 0) != 0) {
        return false;
    }
    int parts = 1;
    std::size_t digits = 0;
    for (const char c : host->substr(4)) {
        if (c == '.') {
            if (digits == 0) {
                return false;
            }
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

std::optional<WebAddress> parseWebAddress(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), isAllowedCharacter)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return std::nullopt;
        }
    }
    WebAddress address;
    // The fragment goes first because it may itself contain a "?", which must not start a query.
    const auto hash = text.find('#');
    if (hash != std::string_view::npos) {
        address.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    const auto question = text.find('?');
    if (question != std::string_view::npos) {
        address.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    address.withoutQuery = std::string(text);

    auto rest = text;
    const auto colon = rest.find(':');
    // A colon after a slash belongs to the path, as in "/a:b", so it ends no scheme.
    if (colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos &&
        isSchemeText(rest.substr(0, colon))) {
        address.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.rfind("//", 0) == 0) {
        auto authority = rest.substr(2, rest.find('/', 2) == std::string_view::npos
                                            ? std::string_view::npos
                                            : rest.find('/', 2) - 2);
        // The last "@" ends the user part; without this cut, a user name or the colon before a
        // password would spoil the host.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority = authority.substr(at + 1);
        }
        std::string_view host;
        // An IPv6 host holds colons itself, so it ends at the closing bracket and not at the first
        // colon: "[::1]:8080" gives "::1".
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(1, close - 1);
        } else {
            host = authority.substr(0, authority.find(':'));
        }
        std::string lower(host);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        address.host = lower;
    }
    return address;
}

} // namespace sayvelo
