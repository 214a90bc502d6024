// The fixed table of key tokens and key codes.
#include "HotkeyKit/KeyCodeTable.hpp"

#include <cctype>
#include <string>
#include <unordered_map>
#include <utility>

namespace sayvelo::KeyCodeTable {

namespace {

// Translates between key names and numeric key codes, and turns a code into a label for display.
// Two hash maps are built from the constant tables on first use and are not changed afterwards.
// The name-to-code map includes the aliases, while the code-to-name map leaves them out, so each
// code has one name to be written with. Lookups that find nothing return nullopt, because 0 is a
// real key code and cannot mean "missing".
struct Entry {
    std::string_view token;
    std::uint16_t keyCode;
};

// Aliases come after the token they stand for, so the reverse map keeps the main token.
constexpr Entry kEntries[] = {
    {"a", 0},       {"s", 1},       {"d", 2},      {"f", 3},      {"h", 4},       {"g", 5},
    {"z", 6},       {"x", 7},       {"c", 8},      {"v", 9},      {"b", 11},      {"q", 12},
    {"w", 13},      {"e", 14},      {"r", 15},     {"y", 16},     {"t", 17},      {"1", 18},
    {"2", 19},      {"3", 20},      {"4", 21},     {"6", 22},     {"5", 23},      {"9", 25},
    {"7", 26},      {"8", 28},      {"0", 29},     {"o", 31},     {"u", 32},      {"i", 34},
    {"p", 35},      {"l", 37},      {"j", 38},     {"k", 40},     {"n", 45},      {"m", 46},
    {"return", 36}, {"enter", 76},  {"tab", 48},   {"space", 49}, {"delete", 51}, {"escape", 53},
    {"f1", 122},    {"f2", 120},    {"f3", 99},    {"f4", 118},   {"f5", 96},     {"f6", 97},
    {"f7", 98},     {"f8", 100},    {"f9", 101},   {"f10", 109},  {"f11", 103},   {"f12", 111},
    {"left", 123},  {"right", 124}, {"down", 125}, {"up", 126},
};

// Extra spellings accepted on input. "backspace" gives 51, and 51 is written back as "delete".
constexpr Entry kAliases[] = {{"backspace", 51}, {"esc", 53}};

const std::unordered_map<std::string_view, std::uint16_t> &tokenToKeyCode()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // keys are views of string literals, so they outlive the map.
    static const auto map = [] {
        std::unordered_map<std::string_view, std::uint16_t> result;
        for (const Entry &entry : kEntries) {
            // emplace keeps the entry already there, so on a repeated token the earlier row would
            // win.
            result.emplace(entry.token, entry.keyCode);
        }
        for (const Entry &entry : kAliases) {
            result.emplace(entry.token, entry.keyCode);
        }
        return result;
    }();
    return map;
}

const std::unordered_map<std::uint16_t, std::string_view> &keyCodeToToken()
{
    static const auto map = [] {
        std::unordered_map<std::uint16_t, std::string_view> result;
        // kAliases is left out on purpose: its codes are already in kEntries under their main
        // token.
        for (const Entry &entry : kEntries) {
            result.emplace(entry.keyCode, entry.token);
        }
        return result;
    }();
    return map;
}

} // namespace

// Lower-cases its argument itself, so "Esc" and "ESC" both give 53. Spaces are not trimmed; a
// caller has to do that first.
std::optional<std::uint16_t> keyCode(std::string_view token)
{
    std::string lowered(token);
    for (char &c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto &map = tokenToKeyCode();
    if (auto it = map.find(lowered); it != map.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<std::string_view> token(std::uint16_t code)
{
    const auto &map = keyCodeToToken();
    if (auto it = map.find(code); it != map.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::string displayLabel(std::uint16_t code)
{
    const auto name = token(code);
    if (!name) {
        // An unknown code still gets a visible placeholder, so the label is never empty.
        return "\u00B7";
    }
    // Names for which upper-casing would not give the wanted label. Code 123 becomes "left" and
    // then an arrow, while 122 becomes "f1" and falls through to "F1".
    static const std::pair<std::string_view, std::string_view> kSpecial[] = {
        {"left", "\u2190"}, {"right", "\u2192"}, {"up", "\u2191"},
        {"down", "\u2193"}, {"space", "Space"},
    };
    for (const auto &[special, label] : kSpecial) {
        if (*name == special) {
            return std::string(label);
        }
    }
    std::string upper(*name);
    for (char &c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

} // namespace sayvelo::KeyCodeTable
