/*
 * Fakes key events through XTest and takes passive key grabs on the root window, over one display
 * connection held for the object's lifetime. Both calls sync, so the server has handled them on
 * return. Grab results pass through a process-wide error code, so grabs must not overlap.
 */
#include "TestSupport/XKeyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sayvelo::test {
namespace {

Display *display(void *handle)
{
    return static_cast<Display *>(handle);
}

// Xlib reports a refused grab asynchronously, through the process's one error handler.
int g_lastErrorCode = 0;
int recordError(Display *, XErrorEvent *error)
{
    g_lastErrorCode = error->error_code;
    return 0;
}

} // namespace

XKeyboard::XKeyboard() : m_display(XOpenDisplay(nullptr))
{
    XSetErrorHandler(&recordError);
}

XKeyboard::~XKeyboard()
{
    if (m_display != nullptr) {
        XCloseDisplay(display(m_display));
    }
}

void XKeyboard::key(unsigned keycode, bool pressed)
{
    XTestFakeKeyEvent(display(m_display), keycode, pressed ? True : False, CurrentTime);
    XSync(display(m_display), False);
}

bool XKeyboard::grab(unsigned long keysym, unsigned modifiers)
{
    Display *x = display(m_display);
    g_lastErrorCode = 0;
    XGrabKey(x, XKeysymToKeycode(x, keysym), modifiers, DefaultRootWindow(x), False,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues the request; without this round trip, a BadAccess for a combination
    // another client holds would arrive after the check.
    XSync(x, False);
    return g_lastErrorCode == 0;
}

} // namespace sayvelo::test
