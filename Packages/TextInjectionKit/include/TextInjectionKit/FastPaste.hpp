// The synthetic Ctrl+V keystroke.
#pragma once

namespace sayvelo {

class Clock;

/// Sends Ctrl+V to the focused window through the XTEST extension of the X display named by
/// $DISPLAY, on a connection of its own. Stateless.
namespace FastPaste {

/// Presses Control and V, waits 8 ms, releases them and waits 20 ms more (about 28 ms in all),
/// both waits on `clock`.
/// Throws `TextInjectionError::AccessibilityDenied` without sending anything when there is no
/// X display with XTEST (no display, a Wayland-only session), and `CgEventCreationFailed` when
/// the keymap has no V or Control key. Any thread but the GUI thread (it blocks).
void paste(Clock &clock);

} // namespace FastPaste

} // namespace sayvelo
