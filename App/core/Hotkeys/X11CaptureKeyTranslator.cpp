// Which X keysyms are which modifier keys, and the flag word they make.
#include "Hotkeys/X11CaptureKeyTranslator.hpp"

#include <HotkeyKit/KeyCodeTable.hpp>

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

namespace sayvelo {
namespace {

// Turns X key presses and releases into modifier changes and key-downs, with the held modifiers
// remembered in m_held between calls. A press is tried as a modifier first and becomes a key-down
// only when it is none; a release gives a result only for a modifier. Both go through
// modifierChange, which records the key before flagWord builds the flags, so events have to be
// passed in the order they happen. Caps Lock has no slot in m_held: its state is worked out anew
// from the X state of each event.
struct ModifierKeysym {
    std::uint32_t keysym;
    int held;
    std::uint16_t keyCode;
};

} // namespace

// Left and right keys share one flag, so with both Shift keys down, releasing one leaves
// kShiftFlag set until the other goes up too.
std::uint64_t X11CaptureKeyTranslator::flagWord(bool capsLocked) const
{
    std::uint64_t flags = capsLocked ? CapturedKeyEvent::kCapsLockFlag : 0;
    if (m_held[LeftCommand] || m_held[RightCommand]) {
        flags |= CapturedKeyEvent::kCommandFlag;
    }
    if (m_held[LeftOption] || m_held[RightOption]) {
        flags |= CapturedKeyEvent::kOptionFlag;
    }
    if (m_held[LeftControl] || m_held[RightControl]) {
        flags |= CapturedKeyEvent::kControlFlag;
    }
    if (m_held[LeftShift] || m_held[RightShift]) {
        flags |= CapturedKeyEvent::kShiftFlag;
    }
    return flags;
}

std::optional<X11CaptureKeyTranslator::Translated>
X11CaptureKeyTranslator::modifierChange(std::uint32_t keysym, bool isPress, std::uint32_t xState)
{
    static constexpr ModifierKeysym kModifiers[] = {
        {XK_Super_L, LeftCommand, CapturedKeyEvent::kLeftCommand},
        {XK_Super_R, RightCommand, CapturedKeyEvent::kRightCommand},
        {XK_Alt_L, LeftOption, CapturedKeyEvent::kLeftOption},
        {XK_Alt_R, RightOption, CapturedKeyEvent::kRightOption},
        {XK_ISO_Level3_Shift, RightOption, CapturedKeyEvent::kRightOption},
        {XK_Control_L, LeftControl, CapturedKeyEvent::kLeftControl},
        {XK_Control_R, RightControl, CapturedKeyEvent::kRightControl},
        {XK_Shift_L, LeftShift, CapturedKeyEvent::kLeftShift},
        {XK_Shift_R, RightShift, CapturedKeyEvent::kRightShift},
    };
    const bool lockedBefore = (xState & LockMask) != 0;
    if (keysym == XK_Caps_Lock) {
        // The lock flips on the press; its release changes nothing.
        if (!isPress) {
            return std::nullopt;
        }
        // The X state predates this press, so the new lock state is its opposite: with LockMask
        // set, the word goes out without kCapsLockFlag.
        return Translated{Translated::Kind::FlagsChanged,
                          {CapturedKeyEvent::kCapsLock, flagWord(!lockedBefore)}};
    }
    const auto *found = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                     [&](const ModifierKeysym &m) { return m.keysym == keysym; });
    if (found == std::end(kModifiers)) {
        return std::nullopt;
    }
    // Recorded before flagWord runs, so a press already shows in its own event's flags and a
    // release no longer does.
    m_held[found->held] = isPress;
    return Translated{Translated::Kind::FlagsChanged, {found->keyCode, flagWord(lockedBefore)}};
}

std::optional<X11CaptureKeyTranslator::Translated>
X11CaptureKeyTranslator::keyPressed(std::uint32_t keysym, std::uint32_t xState)
{
    // Has to come before the table lookup: a modifier that got past it would be reported as a
    // key-down.
    if (auto change = modifierChange(keysym, true, xState)) {
        return change;
    }
    const auto keyCode = KeyCodeTable::keyCodeForX11Keysym(keysym);
    return Translated{Translated::Kind::KeyDown,
                      {keyCode.value_or(kUnmappedKeyCode), flagWord((xState & LockMask) != 0)}};
}

std::optional<X11CaptureKeyTranslator::Translated>
X11CaptureKeyTranslator::keyReleased(std::uint32_t keysym, std::uint32_t xState)
{
    return modifierChange(keysym, false, xState);
}

// A key still down across a reset counts as up until its next press; its release still yields a
// flags change.
void X11CaptureKeyTranslator::reset()
{
    std::fill(std::begin(m_held), std::end(m_held), false);
}

} // namespace sayvelo
