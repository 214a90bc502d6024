// The identifier under which a hotkey is registered and its events are reported.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace sayvelo {

/// Names one registered hotkey. Equal when the texts are equal (case-sensitive). A plain value.
class HotkeyID {
public:
    explicit HotkeyID(std::string rawValue) : m_rawValue(std::move(rawValue)) {}

    /// The only id the application registers.
    static HotkeyID dictation() { return HotkeyID("dictation"); }
    static HotkeyID agent() { return HotkeyID("agent"); }
    static HotkeyID meeting() { return HotkeyID("meeting"); }
    static HotkeyID cancel() { return HotkeyID("cancel"); }

    const std::string &rawValue() const { return m_rawValue; }
    const std::string &description() const { return m_rawValue; }

    friend bool operator==(const HotkeyID &, const HotkeyID &) = default;
    friend auto operator<=>(const HotkeyID &, const HotkeyID &) = default;

private:
    std::string m_rawValue;
};

} // namespace sayvelo

template <> struct std::hash<sayvelo::HotkeyID> {
    std::size_t operator()(const sayvelo::HotkeyID &id) const noexcept
    {
        return std::hash<std::string>{}(id.rawValue());
    }
};
