// The unshifted keysym of every key of the X display's keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// A copy of the display's keyboard mapping, first group and level only, so a key reads the
/// same with or without Shift. Read once; a later change of the layout needs a new load. Plain
/// value; any thread.
class X11KeyboardMap {
public:
    /// Reads the mapping over a connection of its own; nothing without a display. `displayName`
    /// none means $DISPLAY.
    static std::optional<X11KeyboardMap> load(const std::optional<std::string> &displayName = {});

    /// The level-0 keysym of the X key code `keycode`, or 0 (NoSymbol) when it has none.
    std::uint32_t levelZeroKeysym(std::uint32_t keycode) const;

private:
    X11KeyboardMap() = default;

    std::uint32_t m_minKeycode = 0;
    std::vector<std::uint32_t> m_keysyms;
};

} // namespace sayvelo
