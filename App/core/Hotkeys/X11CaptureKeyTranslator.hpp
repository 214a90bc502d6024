// Turning X key presses and releases into the capture's modifier changes and key-downs.
#pragma once

#include "Hotkeys/CapturedKeyEvent.hpp"

#include <cstdint>
#include <optional>

namespace sayvelo {

/// Keeps which modifier keys are down (X reports the state before each event, so the capture
/// tracks it itself) and translates each key by its unshifted keysym: Super is Command, Alt is
/// Option (right Alt and AltGr are right Option), Ctrl is Control; table keys get their
/// `KeyCodeTable` code whatever the shift level (Shift+1 is "1"), other keys
/// `kUnmappedKeyCode`. Caps Lock's locked state comes from the X state of each event. Main
/// thread only; owned by the window layer's capture filter.
class X11CaptureKeyTranslator {
public:
    /// A key outside the table (punctuation, keypad digits, F13 and up).
    static constexpr std::uint16_t kUnmappedKeyCode = 0xFFFF;

    struct Translated {
        enum class Kind { FlagsChanged, KeyDown };
        Kind kind = Kind::KeyDown;
        CapturedKeyEvent event;
    };

    /// `keysym` is the key's level-0 keysym, `xState` the X modifier state the event carries.
    /// A modifier gives a flags change; any other key a key-down.
    std::optional<Translated> keyPressed(std::uint32_t keysym, std::uint32_t xState);
    /// A modifier gives a flags change; other keys give nothing.
    std::optional<Translated> keyReleased(std::uint32_t keysym, std::uint32_t xState);
    /// Forgets every held modifier.
    void reset();

private:
    enum Held {
        LeftCommand,
        RightCommand,
        LeftOption,
        RightOption,
        LeftControl,
        RightControl,
        LeftShift,
        RightShift,
        HeldCount
    };

    std::uint64_t flagWord(bool capsLocked) const;
    std::optional<Translated> modifierChange(std::uint32_t keysym, bool isPress,
                                             std::uint32_t xState);

    bool m_held[HeldCount] = {};
};

} // namespace sayvelo
