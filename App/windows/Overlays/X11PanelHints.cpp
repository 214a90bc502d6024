// Xlib calls on Qt's own X connection. Kept apart: Xlib's macros must not meet Qt headers.
#include "Overlays/X11PanelHints.hpp"

#include <QGuiApplication>

#include <cstdio>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sayvelo {

namespace {

Display *qtDisplay()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

void requestOnAllWorkspaces(std::uintptr_t window)
{
    Display *display = qtDisplay();
    if (!display || window == 0) {
        return;
    }
    const Window xWindow = window;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    // A window manager clears _NET_WM_STATE when it withdraws a window, so every show sets it.
    XChangeProperty(display, xWindow, state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char *>(&sticky), 1);
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, xWindow, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    XFlush(display);
}

bool compositingManagerRunning()
{
    Display *display = qtDisplay();
    if (!display) {
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name, False)) != 0;
}

} // namespace sayvelo
