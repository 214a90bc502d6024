// XTest keys and top-level window queries on a connection of the test's own.
#include "EndToEndDesktop.hpp"

#include "Overlays/OverlayGeometry.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sayvelo::e2e {
namespace {
// Presses keys through XTest and looks for the preview panel among the X server's windows, over
// one connection opened in the constructor and closed in the destructor. If it can't be opened the
// handle stays null, so open() has to be checked before key() or showsPreviewPanel() is called.
Display *display(void *handle)
{
    return static_cast<Display *>(handle);
}
} // namespace

XDesktop::XDesktop() : m_display(XOpenDisplay(nullptr)) {}

XDesktop::~XDesktop()
{
    if (m_display != nullptr) {
        XCloseDisplay(display(m_display));
    }
}

void XDesktop::key(unsigned keycode, bool pressed)
{
    XTestFakeKeyEvent(display(m_display), keycode, pressed ? True : False, CurrentTime);
    // Xlib buffers requests; this sends the key event and waits until the server has processed it,
    // so a press and its release arrive in order and without delay.
    XSync(display(m_display), False);
}

bool XDesktop::showsPreviewPanel(pid_t pid)
{
    Display *x = display(m_display);
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable ||
            attributes.width != static_cast<int>(kPreviewPanelWidth)) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands back 32-bit properties as an array of long, even where long has 64 bits,
            // hence the cast.
            found = items == 1 && static_cast<pid_t>(*reinterpret_cast<long *>(data)) == pid;
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace sayvelo::e2e
