// Another client of the test X server: it types with XTest, as the user's keyboard would, and
// can hold key grabs of its own, as another application would.
#pragma once

namespace sayvelo::test {

/// One connection to $DISPLAY. Xlib stays out of this header: key symbols are X's `KeySym`
/// values and modifiers its masks (ShiftMask, ControlMask, Mod4Mask, ...). Owned by the test.
class XKeyboard {
public:
    /// Right Alt's physical key in the X server's default keymap.
    static constexpr unsigned kRightAlt = 108;

    XKeyboard();
    ~XKeyboard();
    XKeyboard(const XKeyboard &) = delete;
    XKeyboard &operator=(const XKeyboard &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    void press(unsigned keycode) { key(keycode, true); }
    void release(unsigned keycode) { key(keycode, false); }
    void key(unsigned keycode, bool pressed);
    /// Grabs `keysym` with exactly `modifiers` on the root window; false when the server
    /// refused, for instance because another client holds that grab.
    bool grab(unsigned long keysym, unsigned modifiers);

private:
    // The Xlib display.
    void *m_display;
};

} // namespace sayvelo::test
