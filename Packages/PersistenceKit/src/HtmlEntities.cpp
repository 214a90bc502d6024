// Character references: numeric ones and the named ones people actually type.
#include "HtmlEntities.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace sayvelo::markdown {
namespace {

// Sorted by name for binary search.
constexpr std::array<std::pair<std::string_view, char32_t>, 61> kNamed = {{
    {"AElig", 0xC6},   {"Aacute", 0xC1},  {"Agrave", 0xC0},   {"Auml", 0xC4},     {"Ccedil", 0xC7},
    {"Eacute", 0xC9},  {"Ntilde", 0xD1},  {"Ouml", 0xD6},     {"Uuml", 0xDC},     {"aacute", 0xE1},
    {"agrave", 0xE0},  {"amp", 0x26},     {"apos", 0x27},     {"auml", 0xE4},     {"bull", 0x2022},
    {"ccedil", 0xE7},  {"cent", 0xA2},    {"copy", 0xA9},     {"dagger", 0x2020}, {"deg", 0xB0},
    {"divide", 0xF7},  {"eacute", 0xE9},  {"egrave", 0xE8},   {"euml", 0xEB},     {"euro", 0x20AC},
    {"frac12", 0xBD},  {"gt", 0x3E},      {"hellip", 0x2026}, {"iacute", 0xED},   {"iexcl", 0xA1},
    {"iquest", 0xBF},  {"laquo", 0xAB},   {"larr", 0x2190},   {"ldquo", 0x201C},  {"lsquo", 0x2018},
    {"lt", 0x3C},      {"mdash", 0x2014}, {"micro", 0xB5},    {"middot", 0xB7},   {"nbsp", 0xA0},
    {"ndash", 0x2013}, {"not", 0xAC},     {"ntilde", 0xF1},   {"oacute", 0xF3},   {"ouml", 0xF6},
    {"para", 0xB6},    {"plusmn", 0xB1},  {"pound", 0xA3},    {"quot", 0x22},     {"raquo", 0xBB},
    {"rarr", 0x2192},  {"rdquo", 0x201D}, {"reg", 0xAE},      {"rsquo", 0x2019},  {"sect", 0xA7},
    {"szlig", 0xDF},   {"times", 0xD7},   {"trade", 0x2122},  {"uacute", 0xFA},   {"uuml", 0xFC},
    {"yen", 0xA5},
}};

} // namespace

void appendUtf8(std::string &out, char32_t cp)
{
    // Zero, surrogates and values above the Unicode range are replaced here, so the branches below
    // only ever encode valid code points.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    // The branches hold 7, 11, 16 and 21 bits. The first byte carries the length mark and the top
    // bits, each later byte six more.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC shows the split: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give the bytes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// `length` is written only on success; after a failure it keeps the caller's value.
std::optional<std::string> decodeEntity(std::string_view text, std::size_t &length)
{
    if (text.size() < 3 || text[0] != '&') {
        return std::nullopt;
    }
    const auto semicolon = text.find(';', 1);
    // The limit leaves at most 32 bytes between the ampersand and the semicolon.
    if (semicolon == std::string_view::npos || semicolon > 33) {
        return std::nullopt;
    }
    const auto body = text.substr(1, semicolon - 1);
    std::string out;
    if (!body.empty() && body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const auto digits = body.substr(hex ? 2 : 1);
        // "&#;" and "&#x;" have no digits and are refused. The caps of six hex or seven decimal
        // digits keep `value` far from overflow; a number that is still too large, such as
        // 9999999, turns into U+FFFD in `appendUtf8`.
        if (digits.empty() || digits.size() > (hex ? 6u : 7u)) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (char c : digits) {
            const auto uc = static_cast<unsigned char>(c);
            if (hex ? !std::isxdigit(uc) : !std::isdigit(uc)) {
                return std::nullopt;
            }
            // "1F600" builds up as 1, 31, 502, 8032, 128512, which is U+1F600.
            const int digit = std::isdigit(uc) ? c - '0' : (std::tolower(uc) - 'a' + 10);
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        appendUtf8(out, value);
    } else {
        // The search compares bytes, so capitals come before small letters and names are
        // case-sensitive: "Auml" and "auml" are separate entries. An entry added out of order
        // could make lookups miss.
        const auto it = std::lower_bound(
            kNamed.begin(), kNamed.end(), body,
            [](const auto &entry, std::string_view name) { return entry.first < name; });
        // `lower_bound` gives the first name not less than `body`, which may be a different one,
        // so equality is checked too.
        if (it == kNamed.end() || it->first != body) {
            return std::nullopt;
        }
        appendUtf8(out, it->second);
    }
    // `semicolon` counts from the ampersand, so "&amp;" gives 4 + 1 = 5 bytes.
    length = semicolon + 1;
    return out;
}

} // namespace sayvelo::markdown
