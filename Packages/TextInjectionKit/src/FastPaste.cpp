// Ctrl+V through XTEST.
#include "TextInjectionKit/FastPaste.hpp"

#include "TextInjectionKit/TextInjectionError.hpp"

#include <Core/Clock.hpp>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>

namespace sayvelo::FastPaste {

namespace {

// Sends Ctrl+V to the focused window as four fake key events through XTEST. One paste overload
// opens a connection for a single call and closes it on return; the other opens it on first use,
// keeps it in the Keyboard and takes in mapping changes before each paste. Both end in
// pressControlV, which sleeps 8 ms and then 20 ms on the given clock.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay()
{
    // Since libX11 1.8 this is implied; older versions need it before threads use Xlib.
    static const bool threadsInitialised = XInitThreads() != 0;
    (void)threadsInitialised;

    DisplayPtr display(XOpenDisplay(nullptr));
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // A server without XTEST fails with the same error as no server at all; the throw closes a
    // display already opened.
    if (!display || !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) {
        throw TextInjectionError(TextInjectionError::Case::AccessibilityDenied);
    }
    return display;
}

void sendKey(Display *display, KeyCode keycode, bool isPress)
{
    XTestFakeKeyEvent(display, keycode, isPress ? True : False, CurrentTime);
}

void pressControlV(Display *display, Clock &clock)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    // Keycode 0 means no key carries the keysym. Checked before the first press, so a failure
    // leaves no Control held down.
    if (control == 0 || v == 0) {
        throw TextInjectionError(TextInjectionError::Case::CgEventCreationFailed);
    }

    sendKey(display, control, true);
    sendKey(display, v, true);
    // Pushes both presses out before the sleep; left in Xlib's buffer, they could reach the server
    // together with the releases.
    XSync(display, False);
    clock.sleepFor(std::chrono::milliseconds(8));
    sendKey(display, v, false);
    sendKey(display, control, false);
    XSync(display, False);
    clock.sleepFor(std::chrono::milliseconds(20));
}

} // namespace

struct Keyboard::Connection {
    DisplayPtr display;
};

Keyboard::Keyboard() = default;

Keyboard::~Keyboard() = default;

void paste(Clock &clock)
{
    const DisplayPtr display = openDisplay();
    pressControlV(display.get(), clock);
}

void paste(Clock &clock, Keyboard &keyboard)
{
    if (!keyboard.m_connection) {
        // If opening throws, m_connection stays empty and the next paste tries again.
        keyboard.m_connection =
            std::make_unique<Keyboard::Connection>(Keyboard::Connection{openDisplay()});
    }
    Display *display = keyboard.m_connection->display.get();
    // Another layout moves the keys; the server announces it to every client, so a round trip
    // brings in every announcement made before this paste.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    pressControlV(display, clock);
}

} // namespace sayvelo::FastPaste
