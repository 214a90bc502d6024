// The synthetic Ctrl+V keystroke.
#pragma once

#include <memory>

namespace sayvelo {

class Clock;

/// Sends Ctrl+V to the focused window through the XTEST extension of the X display named by
/// $DISPLAY.
namespace FastPaste {

/// A connection to the X display for keystrokes, opened by the first paste that uses it and
/// kept for the next, so a paste does not wait for a connection to be set up. Confined to one
/// thread at a time; owned by the paster.
class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    struct Connection;

private:
    friend void paste(Clock &clock, Keyboard &keyboard);
    std::unique_ptr<Connection> m_connection;
};

/// Presses Control and V, waits 8 ms, releases them and waits 20 ms more (about 28 ms in all),
/// both waits on `clock`, on a connection of its own.
/// Throws `TextInjectionError::AccessibilityDenied` without sending anything when there is no
/// X display with XTEST (no display, a Wayland-only session), and `CgEventCreationFailed` when
/// the keymap has no V or Control key. Any thread but the GUI thread (it blocks).
void paste(Clock &clock);

/// `paste(clock)` over `keyboard`'s connection, which it opens when there is none yet; the keys
/// follow the keyboard mapping as it is now, also when it changed since the last paste.
void paste(Clock &clock, Keyboard &keyboard);

} // namespace FastPaste

} // namespace sayvelo
