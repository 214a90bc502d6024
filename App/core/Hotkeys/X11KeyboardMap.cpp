// Reading the display's keyboard mapping.
#include "Hotkeys/X11KeyboardMap.hpp"

#include <memory>

#include <X11/Xlib.h>

namespace sayvelo {
namespace {

// Copies the keyboard mapping of an X display into a plain vector, over a connection that lasts
// only as long as the load. The load opens the display, asks for its key code range, fetches the
// keysyms and keeps the first one of each key, after which lookups need no display. The two
// deleters close the connection and free the list on whichever path the load returns.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

struct XFreer {
    void operator()(KeySym *keysyms) const { XFree(keysyms); }
};

} // namespace

std::optional<X11KeyboardMap> X11KeyboardMap::load(const std::optional<std::string> &displayName)
{
    std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(displayName ? displayName->c_str() : nullptr));
    if (!display) {
        return std::nullopt;
    }
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display.get(), &minKeycode, &maxKeycode);
    int perKeycode = 0;
    std::unique_ptr<KeySym, XFreer> keysyms(XGetKeyboardMapping(
        display.get(), static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1, &perKeycode));
    if (!keysyms || perKeycode < 1) {
        return std::nullopt;
    }
    X11KeyboardMap map;
    map.m_minKeycode = static_cast<std::uint32_t>(minKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        // Each key has perKeycode entries in a row, the unshifted one first: with a minimum of 8
        // and 7 per key, key code 10 reads entry 14.
        map.m_keysyms.push_back(
            static_cast<std::uint32_t>(keysyms.get()[(keycode - minKeycode) * perKeycode]));
    }
    return map;
}

std::uint32_t X11KeyboardMap::levelZeroKeysym(std::uint32_t keycode) const
{
    // With a minimum of 8 and 248 entries, key codes 8 to 255 pass.
    if (keycode < m_minKeycode || keycode - m_minKeycode >= m_keysyms.size()) {
        return 0;
    }
    return m_keysyms[keycode - m_minKeycode];
}

} // namespace sayvelo
