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

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

void sendKey(Display *display, KeyCode keycode, bool isPress)
{
    XTestFakeKeyEvent(display, keycode, isPress ? True : False, CurrentTime);
}

} // namespace

void paste(Clock &clock)
{
    // Since libX11 1.8 this is implied; older versions need it before threads use Xlib.
    static const bool threadsInitialised = XInitThreads() != 0;
    (void)threadsInitialised;

    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) {
        throw TextInjectionError(TextInjectionError::Case::AccessibilityDenied);
    }
    const KeyCode control = XKeysymToKeycode(display.get(), XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display.get(), XK_v);
    if (control == 0 || v == 0) {
        throw TextInjectionError(TextInjectionError::Case::CgEventCreationFailed);
    }

    sendKey(display.get(), control, true);
    sendKey(display.get(), v, true);
    XSync(display.get(), False);
    clock.sleepFor(std::chrono::milliseconds(8));
    sendKey(display.get(), v, false);
    sendKey(display.get(), control, false);
    XSync(display.get(), False);
    clock.sleepFor(std::chrono::milliseconds(20));
}

} // namespace sayvelo::FastPaste
