// One key event as the hotkey capture reads it: a key code and a modifier-flag word.
#pragma once

#include <cstdint>

namespace sayvelo {

/// A key event in the capture's terms: the key's code in `KeyCodeTable` numbering (modifier
/// keys have codes of their own, see `X11CaptureKeyTranslator`) and the flag word of the
/// modifiers held, with the bits below. Plain value; any thread.
struct CapturedKeyEvent {
    static constexpr std::uint64_t kCapsLockFlag = 0x10000;
    static constexpr std::uint64_t kShiftFlag = 0x20000;
    static constexpr std::uint64_t kControlFlag = 0x40000;
    static constexpr std::uint64_t kOptionFlag = 0x80000;
    static constexpr std::uint64_t kCommandFlag = 0x100000;
    static constexpr std::uint64_t kFunctionFlag = 0x800000;

    /// Codes of the modifier keys in flags-changed events.
    static constexpr std::uint16_t kRightCommand = 54;
    static constexpr std::uint16_t kLeftCommand = 55;
    static constexpr std::uint16_t kLeftShift = 56;
    static constexpr std::uint16_t kCapsLock = 57;
    static constexpr std::uint16_t kLeftOption = 58;
    static constexpr std::uint16_t kLeftControl = 59;
    static constexpr std::uint16_t kRightShift = 60;
    static constexpr std::uint16_t kRightOption = 61;
    static constexpr std::uint16_t kRightControl = 62;

    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};

} // namespace sayvelo
