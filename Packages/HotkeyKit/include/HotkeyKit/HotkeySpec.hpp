// What a hotkey is (a lone modifier key, or a key with modifiers) and its settings string.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sayvelo {

/// One global hotkey: either a right-hand modifier key (or Fn) pressed on its own, or an
/// ordinary key (an abstract key code of `KeyCodeTable`) with zero or more modifiers. A plain
/// value; its text form is the settings string stored under "hotkey.dictation".
class HotkeySpec {
public:
    /// The modifier keys a hotkey can consist of on its own.
    enum class ModifierKey { RightOption, RightCommand, RightControl, RightShift, Fn };

    /// Every modifier key, in declaration order.
    static constexpr std::array<ModifierKey, 5> allModifierKeys = {
        ModifierKey::RightOption, ModifierKey::RightCommand, ModifierKey::RightControl,
        ModifierKey::RightShift, ModifierKey::Fn};

    /// The modifiers held together with a combination's key. Any raw value is kept; only the
    /// four member bits mean something.
    class ModifierSet {
    public:
        static constexpr std::uint32_t command = 1;
        static constexpr std::uint32_t shift = 2;
        static constexpr std::uint32_t control = 4;
        static constexpr std::uint32_t option = 8;

        constexpr ModifierSet() = default;
        constexpr explicit ModifierSet(std::uint32_t rawValue) : m_rawValue(rawValue) {}
        constexpr ModifierSet(std::initializer_list<std::uint32_t> members)
        {
            for (std::uint32_t member : members) {
                m_rawValue |= member;
            }
        }

        constexpr std::uint32_t rawValue() const { return m_rawValue; }
        constexpr bool isEmpty() const { return m_rawValue == 0; }
        constexpr bool contains(std::uint32_t member) const
        {
            return (m_rawValue & member) == member;
        }
        constexpr void insert(std::uint32_t member) { m_rawValue |= member; }
        constexpr void remove(std::uint32_t member) { m_rawValue &= ~member; }
        constexpr bool isSubsetOf(ModifierSet other) const
        {
            return (m_rawValue & ~other.m_rawValue) == 0;
        }
        constexpr bool isSupersetOf(ModifierSet other) const { return other.isSubsetOf(*this); }
        constexpr bool isDisjointWith(ModifierSet other) const
        {
            return (m_rawValue & other.m_rawValue) == 0;
        }

        friend constexpr ModifierSet operator|(ModifierSet a, ModifierSet b)
        {
            return ModifierSet(a.m_rawValue | b.m_rawValue);
        }
        friend constexpr ModifierSet operator&(ModifierSet a, ModifierSet b)
        {
            return ModifierSet(a.m_rawValue & b.m_rawValue);
        }
        friend constexpr ModifierSet operator^(ModifierSet a, ModifierSet b)
        {
            return ModifierSet(a.m_rawValue ^ b.m_rawValue);
        }
        /// Set subtraction.
        friend constexpr ModifierSet operator-(ModifierSet a, ModifierSet b)
        {
            return ModifierSet(a.m_rawValue & ~b.m_rawValue);
        }
        friend constexpr bool operator==(ModifierSet, ModifierSet) = default;

    private:
        std::uint32_t m_rawValue = 0;
    };

    static HotkeySpec modifierOnly(ModifierKey key);
    static HotkeySpec combo(std::uint16_t keyCode, ModifierSet modifiers);
    /// The dictation hotkey used when the setting does not parse: right Option (right Alt).
    static HotkeySpec defaultDictation() { return modifierOnly(ModifierKey::RightOption); }

    bool isModifierOnly() const { return m_isModifierOnly; }
    bool isCombo() const { return !m_isModifierOnly; }
    /// The lone modifier key; only for a modifier-only spec.
    ModifierKey modifierKey() const;
    /// The combination's key code and modifiers; only for a combination.
    std::uint16_t keyCode() const;
    ModifierSet modifiers() const;

    /// "RightOption" for a lone key; "ctrl+opt+shift+cmd+<token>" (present members only, "?"
    /// for a key code without token) for a combination.
    std::string settingsString() const;
    /// The spec a settings string denotes, or nothing when it does not parse.
    static std::optional<HotkeySpec> fromSettingsString(std::string_view text);
    /// The label the windows show, such as "Right Alt" or "Ctrl+Alt+Space".
    std::string displayLabel() const;

    /// The structured encoding: {"modifierOnly":{"_0":"rightOption"}} or
    /// {"combo":{"keyCode":49,"modifiers":5}}.
    nlohmann::json toJson() const;
    /// Decodes the structured encoding; throws `HotkeySpecDecodingError` on any other shape.
    static HotkeySpec fromJson(const nlohmann::json &json);

    friend bool operator==(const HotkeySpec &, const HotkeySpec &) = default;

private:
    HotkeySpec() = default;

    bool m_isModifierOnly = true;
    ModifierKey m_modifierKey = ModifierKey::RightOption;
    std::uint16_t m_keyCode = 0;
    ModifierSet m_modifiers;
};

/// The raw value of a modifier key: "rightOption", "rightCommand", "rightControl",
/// "rightShift", "fn".
std::string_view rawValue(HotkeySpec::ModifierKey key);
/// The key whose raw value is exactly `text`, or nothing.
std::optional<HotkeySpec::ModifierKey> modifierKeyFromRawValue(std::string_view text);
/// "RightOption", "RightCommand", "RightControl", "RightShift" or "Fn".
std::string_view settingsString(HotkeySpec::ModifierKey key);
/// The label the windows show for a lone modifier key.
std::string_view displayLabel(HotkeySpec::ModifierKey key);

/// A structured encoding of a `HotkeySpec` that has the wrong shape or an unknown value.
class HotkeySpecDecodingError : public std::runtime_error {
public:
    enum class Case { TypeMismatch, CorruptValue };
    HotkeySpecDecodingError(Case errorCase, const std::string &message)
        : std::runtime_error(message), m_case(errorCase)
    {
    }
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

void to_json(nlohmann::json &json, const HotkeySpec &spec);

} // namespace sayvelo
