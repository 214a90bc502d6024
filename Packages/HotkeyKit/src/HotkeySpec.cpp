// Reading and writing the settings string, labels and the structured encoding of a hotkey.
#include "HotkeyKit/HotkeySpec.hpp"

#include "HotkeyKit/KeyCodeTable.hpp"

#include <Core/Assert.hpp>

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace sayvelo {

namespace {

// Converts a hotkey between its in-memory form and three outside forms: the settings string, the
// label shown to the user and JSON. A spec is either a single modifier key or a key code with a
// set of modifiers, and m_isModifierOnly decides which fields count. Fixed tables supply the words
// for modifiers, while KeyCodeTable supplies those for keys. Reading a settings string is lenient
// about case, spacing and synonyms in combinations and answers nullopt on failure; reading JSON is
// strict and throws HotkeySpecDecodingError.
struct ModifierKeyTexts {
    HotkeySpec::ModifierKey key;
    std::string_view rawValue;
    std::string_view settingsString;
    std::string_view displayLabel;
};

// The labels use the names printed on PC keyboards: Option is Alt, Command is Super.
constexpr ModifierKeyTexts kModifierKeyTexts[] = {
    {HotkeySpec::ModifierKey::RightOption, "rightOption", "RightOption", "Right Alt"},
    {HotkeySpec::ModifierKey::RightCommand, "rightCommand", "RightCommand", "Right Super"},
    {HotkeySpec::ModifierKey::RightControl, "rightControl", "RightControl", "Right Ctrl"},
    {HotkeySpec::ModifierKey::RightShift, "rightShift", "RightShift", "Right Shift"},
    {HotkeySpec::ModifierKey::Fn, "fn", "Fn", "Fn"},
};

// Returns a row of the static table, so the views taken from it stay valid for the whole run. A
// new ModifierKey needs a row here, or the search falls through to the unreachable branch.
const ModifierKeyTexts &textsOf(HotkeySpec::ModifierKey key)
{
    for (const auto &texts : kModifierKeyTexts) {
        if (texts.key == key) {
            return texts;
        }
    }
    SAYVELO_UNREACHABLE("unknown modifier key");
}

// One modifier with its two spellings; joinModifiersAndKey picks the column through a member
// pointer. Each settingsWord must also be known to modifierForWord, or a written settings string
// could not be read back.
struct ModifierNames {
    std::uint32_t member;
    std::string_view settingsWord;
    std::string_view label;
};

// The fixed order in which a combination's modifiers are written and shown.
constexpr ModifierNames kModifierOrder[] = {
    {HotkeySpec::ModifierSet::control, "ctrl", "Ctrl"},
    {HotkeySpec::ModifierSet::option, "opt", "Alt"},
    {HotkeySpec::ModifierSet::shift, "shift", "Shift"},
    {HotkeySpec::ModifierSet::command, "cmd", "Super"},
};

// The present modifiers' names in the fixed order, then the key, joined with "+".
std::string joinModifiersAndKey(HotkeySpec::ModifierSet modifiers,
                                std::string_view ModifierNames::*name, std::string_view key)
{
    // With control and command set and the key "a", the settingsWord column gives "ctrl+cmd+a".
    // The order comes from the table, so "cmd+ctrl+a" read from settings is written back as
    // "ctrl+cmd+a".
    std::string text;
    for (const auto &names : kModifierOrder) {
        if (modifiers.contains(names.member)) {
            text += names.*name;
            text += '+';
        }
    }
    text += key;
    return text;
}

// The comparison is exact, so the caller must pass lower-case text. Several words lead to the same
// modifier: "cmd", "super" and "win" all give command.
std::optional<std::uint32_t> modifierForWord(std::string_view word)
{
    static const std::pair<std::string_view, std::uint32_t> kWords[] = {
        {"cmd", HotkeySpec::ModifierSet::command},   {"command", HotkeySpec::ModifierSet::command},
        {"meta", HotkeySpec::ModifierSet::command},  {"super", HotkeySpec::ModifierSet::command},
        {"win", HotkeySpec::ModifierSet::command},   {"opt", HotkeySpec::ModifierSet::option},
        {"option", HotkeySpec::ModifierSet::option}, {"alt", HotkeySpec::ModifierSet::option},
        {"ctrl", HotkeySpec::ModifierSet::control},  {"control", HotkeySpec::ModifierSet::control},
        {"shift", HotkeySpec::ModifierSet::shift},
    };
    for (const auto &[name, member] : kWords) {
        if (name == word) {
            return member;
        }
    }
    return std::nullopt;
}

// Decodes one UTF-8 code point starting at `pos`; returns it with its length (an invalid byte
// counts as one code point that is not white space).
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The high bits of the lead byte give the sequence length. A stray continuation byte such as
    // 0x80 matches none of the patterns and gets 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || pos + length > text.size()) {
        return {0xFFFD, 1};
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C2 A0 the lead leaves 2, and (2 << 6) | 0x20 gives 0xA0, the no-break space.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            // Reports a length of 1 so that the caller advances by one byte and looks at the
            // offending byte again as a possible lead.
            return {0xFFFD, 1};
        }
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// Horizontal white space: tab and the Unicode space separators. Line breaks are not.
bool isHorizontalSpace(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimHorizontalSpace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = decodeAt(text, begin);
        if (!isHorizontalSpace(c)) {
            break;
        }
        begin += length;
    }
    // Starts at begin, so text made up of nothing but spaces gives an empty view. The scan runs
    // forward because decodeAt needs to start at a lead byte; stepping back from the end could
    // land inside a character.
    std::size_t end = begin;
    // Walk forward, remembering where the last non-space code point ended.
    for (std::size_t pos = begin; pos < text.size();) {
        auto [c, length] = decodeAt(text, pos);
        pos += length;
        if (!isHorizontalSpace(c)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

std::string asciiLower(std::string_view text)
{
    std::string lowered(text);
    for (char &c : lowered) {
        // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
        // values, which bytes above 0x7F would be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

} // namespace

std::string_view rawValue(HotkeySpec::ModifierKey key)
{
    return textsOf(key).rawValue;
}

std::optional<HotkeySpec::ModifierKey> modifierKeyFromRawValue(std::string_view text)
{
    for (const auto &texts : kModifierKeyTexts) {
        if (texts.rawValue == text) {
            return texts.key;
        }
    }
    return std::nullopt;
}

std::string_view settingsString(HotkeySpec::ModifierKey key)
{
    return textsOf(key).settingsString;
}

std::string_view displayLabel(HotkeySpec::ModifierKey key)
{
    return textsOf(key).displayLabel;
}

HotkeySpec HotkeySpec::modifierOnly(ModifierKey key)
{
    HotkeySpec spec;
    spec.m_isModifierOnly = true;
    spec.m_modifierKey = key;
    return spec;
}

HotkeySpec HotkeySpec::combo(std::uint16_t keyCode, ModifierSet modifiers)
{
    HotkeySpec spec;
    spec.m_isModifierOnly = false;
    spec.m_keyCode = keyCode;
    spec.m_modifiers = modifiers;
    return spec;
}

// Valid just for a modifier-only spec; in a combination m_modifierKey was never set by combo().
// keyCode() and modifiers() have the opposite precondition.
HotkeySpec::ModifierKey HotkeySpec::modifierKey() const
{
    SAYVELO_ASSERT(m_isModifierOnly && "modifierKey() of a key combination");
    return m_modifierKey;
}

std::uint16_t HotkeySpec::keyCode() const
{
    SAYVELO_ASSERT(!m_isModifierOnly && "keyCode() of a modifier-only hotkey");
    return m_keyCode;
}

HotkeySpec::ModifierSet HotkeySpec::modifiers() const
{
    SAYVELO_ASSERT(!m_isModifierOnly && "modifiers() of a modifier-only hotkey");
    return m_modifiers;
}

std::string HotkeySpec::settingsString() const
{
    if (m_isModifierOnly) {
        // The sayvelo:: prefix is needed because the member function of the same name hides the
        // free one.
        return std::string(sayvelo::settingsString(m_modifierKey));
    }
    // A key code outside the table is written as "?", which fromSettingsString does not accept as
    // a key.
    return joinModifiersAndKey(m_modifiers, &ModifierNames::settingsWord,
                               KeyCodeTable::token(m_keyCode).value_or("?"));
}

std::optional<HotkeySpec> HotkeySpec::fromSettingsString(std::string_view text)
{
    // Modifier-only names are compared before lower-casing and so must match exactly: "RightShift"
    // is accepted, "rightshift" is not.
    const std::string_view trimmed = trimHorizontalSpace(text);
    for (ModifierKey key : allModifierKeys) {
        if (trimmed == sayvelo::settingsString(key)) {
            return modifierOnly(key);
        }
    }

    const std::string lowered = asciiLower(trimmed);
    std::vector<std::string_view> pieces;
    // The pieces are views into lowered, which must therefore stay alive and unchanged until the
    // last lookup.
    std::string_view rest = lowered;
    while (!rest.empty()) {
        const auto plus = rest.find('+');
        const std::string_view piece = rest.substr(0, plus);
        // Emptiness is tested before trimming. "ctrl++a" skips the empty piece and reads as
        // "ctrl+a", while "ctrl+ +a" leaves a blank piece that no modifier matches, so the whole
        // text is refused.
        if (!piece.empty()) {
            pieces.push_back(trimHorizontalSpace(piece));
        }
        if (plus == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(plus + 1);
    }
    if (pieces.empty()) {
        return std::nullopt;
    }

    ModifierSet modifiers;
    // All pieces but the last must be modifiers, in any order; one unknown word rejects the text
    // rather than being dropped.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const auto member = modifierForWord(pieces[i]);
        if (!member) {
            return std::nullopt;
        }
        modifiers.insert(*member);
    }
    // The last piece must be a key, so "ctrl" alone or "ctrl+" gives nullopt.
    const auto keyCode = KeyCodeTable::keyCode(pieces.back());
    if (!keyCode) {
        return std::nullopt;
    }
    return combo(*keyCode, modifiers);
}

std::string HotkeySpec::displayLabel() const
{
    if (m_isModifierOnly) {
        return std::string(sayvelo::displayLabel(m_modifierKey));
    }
    return joinModifiersAndKey(m_modifiers, &ModifierNames::label,
                               KeyCodeTable::displayLabel(m_keyCode));
}

// The shape is one outer key naming the case, such as {"modifierOnly": {"_0": "fn"}} or {"combo":
// {"keyCode": 0, "modifiers": 0}}. fromJson depends on these exact names.
nlohmann::json HotkeySpec::toJson() const
{
    if (m_isModifierOnly) {
        return {{"modifierOnly", {{"_0", std::string(rawValue(m_modifierKey))}}}};
    }
    return {{"combo", {{"keyCode", m_keyCode}, {"modifiers", m_modifiers.rawValue()}}}};
}

HotkeySpec HotkeySpec::fromJson(const nlohmann::json &json)
{
    using Case = HotkeySpecDecodingError::Case;
    // Keys other than the two case names are ignored; exactly one case name must be present.
    const bool isObject = json.is_object();
    const bool hasModifierOnly = isObject && json.contains("modifierOnly");
    const bool hasCombo = isObject && json.contains("combo");
    // The flags are equal when both names are present or both are missing. A value that is not an
    // object leaves both false and ends here too.
    if (hasModifierOnly == hasCombo) {
        throw HotkeySpecDecodingError(Case::TypeMismatch,
                                      "Invalid number of keys found, expected one.");
    }
    const std::string name = hasCombo ? "combo" : "modifierOnly";
    const nlohmann::json &payload = json.at(name);
    try {
        if (name == "modifierOnly") {
            const auto raw = payload.at("_0").get<std::string>();
            const auto key = modifierKeyFromRawValue(raw);
            if (!key) {
                throw HotkeySpecDecodingError(Case::CorruptValue,
                                              "Cannot initialize ModifierKey from invalid "
                                              "String value " +
                                                  raw);
            }
            return modifierOnly(*key);
        }
        // Read as 64-bit numbers so the range check sees the value before narrowing; 65536 is
        // refused here instead of becoming key code 0.
        const auto keyCode = payload.at("keyCode").get<std::int64_t>();
        const auto modifiers = payload.at("modifiers").get<std::int64_t>();
        if (keyCode < 0 || keyCode > 0xFFFF || modifiers < 0 || modifiers > 0xFFFFFFFF) {
            throw HotkeySpecDecodingError(Case::CorruptValue, "Number out of range.");
        }
        return combo(static_cast<std::uint16_t>(keyCode),
                     ModifierSet(static_cast<std::uint32_t>(modifiers)));
    } catch (const nlohmann::json::exception &error) {
        // Missing fields and wrong value types surface as library exceptions and are turned into
        // the decoding error that callers of this function expect.
        throw HotkeySpecDecodingError(Case::TypeMismatch, error.what());
    }
}

// Found by nlohmann::json through argument-dependent lookup, which lets a HotkeySpec be assigned
// to a json value directly.
void to_json(nlohmann::json &json, const HotkeySpec &spec)
{
    json = spec.toJson();
}

} // namespace sayvelo
