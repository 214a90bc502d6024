// Xlib and XTest calls, kept out of the files that include Qt.
#include "X11TestDriver.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>


namespace sayvelo::test {

// Talks to the X server over its own connection, so tests can see and steer the desktop
// independently of Qt. Queries read window properties and focus; input goes through XTest, which
// the server treats like real device events. Xlib buffers requests, so those without a reply are
// followed by a flush, or by a sync where the server must have handled them before the method
// returns. The connection is opened here and closed in the destructor; the other methods need it
// to be open.
X11TestDriver::X11TestDriver() : m_display(XOpenDisplay(nullptr)) {}

X11TestDriver::~X11TestDriver()
{
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

// Two signs are needed: an owner of the WM_S selection for the default screen, WM_S0 for screen 0,
// and a check window named on the root.
bool X11TestDriver::windowManagerRunning() const
{
    char name[32];
    std::snprintf(name, sizeof name, "WM_S%d", DefaultScreen(m_display));
    if (XGetSelectionOwner(m_display, XInternAtom(m_display, name, False)) == 0) {
        return false;
    }
    // Openbox sets the check window last, once it redirects the root window's children.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool set =
        XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                           XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data) {
        XFree(data);
    }
    return set;
}

// Proves management by its effect: a managed window gets a WM_STATE property, so an ordinary probe
// window is mapped and polled for it every 20 ms until it appears or the time runs out.
bool X11TestDriver::waitForManagingWindowManager(int timeoutMs)
{
    const Window probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10,
                                             10, 0, 0, 0);
    XMapWindow(m_display, probe);
    XFlush(m_display);
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        managed = XGetWindowProperty(m_display, probe, wmState, 0, 2, False, AnyPropertyType,
                                     &type, &format, &count, &after, &data) == Success &&
                  count > 0;
        if (data) {
            XFree(data);
        }
        if (!managed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    XDestroyWindow(m_display, probe);
    XSync(m_display, False);
    return managed;
}

std::vector<unsigned long> X11TestDriver::rootProperties() const
{
    int count = 0;
    Atom *atoms = XListProperties(m_display, DefaultRootWindow(m_display), &count);
    std::vector<unsigned long> names(atoms, atoms + count);
    if (atoms) {
        XFree(atoms);
    }
    return names;
}

// The loop walks a copy of the property list, so deleting along the way does not disturb it.
void X11TestDriver::deleteRootPropertiesExcept(const std::vector<unsigned long> &keep)
{
    for (unsigned long atom : rootProperties()) {
        if (std::find(keep.begin(), keep.end(), atom) == keep.end()) {
            XDeleteProperty(m_display, DefaultRootWindow(m_display), atom);
        }
    }
    XSync(m_display, False);
}

// The result may be a special value instead of a window: 0 for None, 1 for PointerRoot.
std::uintptr_t X11TestDriver::inputFocus() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

std::vector<std::string> X11TestDriver::netWmState(std::uintptr_t window) const
{
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False), 0,
                           64, False, XA_ATOM, &type, &format, &count, &after, &data) != Success) {
        return names;
    }
    // Xlib hands 32-bit items back as an array of longs, which Atom matches, so the cast holds on
    // 64-bit systems too.
    const auto *atoms = reinterpret_cast<const Atom *>(data);
    for (unsigned long i = 0; i < count; ++i) {
        if (char *name = XGetAtomName(m_display, atoms[i])) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    if (data) {
        XFree(data);
    }
    return names;
}

std::optional<unsigned long> X11TestDriver::desktop(std::uintptr_t window) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> result;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_DESKTOP", False), 0,
                           1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        count == 1) {
        // The item arrives in a long that may be wider than 32 bits; the mask drops any sign
        // extension, so the all-desktops value reads as 0xFFFFFFFF.
        result = *reinterpret_cast<const unsigned long *>(data) & 0xFFFFFFFFul;
    }
    if (data) {
        XFree(data);
    }
    return result;
}

void X11TestDriver::movePointer(int x, int y)
{
    // Screen -1 means the screen the pointer is already on, with x and y in its root coordinates.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XFlush(m_display);
}

void X11TestDriver::pressButton(bool down)
{
    XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XFlush(m_display);
}

void X11TestDriver::type(const std::string &text)
{
    for (char c : text) {
        // XStringToKeysym takes a keysym name, which for letters and digits is the character
        // itself; no modifier is held, so the plain key is pressed.
        const char name[2] = {c, 0};
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    }
    XFlush(m_display);
}

} // namespace sayvelo::test
