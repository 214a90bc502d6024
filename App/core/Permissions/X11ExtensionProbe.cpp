// Asking the X server for its XTEST or XInput2 extension.
#include "Permissions/X11ExtensionProbe.hpp"

#include <Core/Assert.hpp>

#include <memory>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace sayvelo {
namespace {

// Tests whether an X display has one extension, over a connection opened for that single question.
// isGranted opens the display, hands it to the query for the chosen extension and lets
// DisplayCloser close it on return, whatever the answer was.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

bool hasXTest(Display *display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
}

bool hasXInput2(Display *display)
{
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        return false;
    }
    // These go in as the version this client speaks and come back as the one the server answers
    // with. Finding the extension by name is not enough, since servers with only version 1 of it
    // use the same name.
    int major = 2;
    int minor = 0;
    return XIQueryVersion(display, &major, &minor) == Success && major >= 2;
}

} // namespace

X11ExtensionProbe::X11ExtensionProbe(Extension extension, std::optional<std::string> displayName)
    : m_extension(extension), m_displayName(std::move(displayName))
{
}

bool X11ExtensionProbe::isGranted()
{
    std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(m_displayName ? m_displayName->c_str() : nullptr));
    if (!display) {
        return false;
    }
    switch (m_extension) {
    case Extension::XTest:
        return hasXTest(display.get());
    case Extension::XInput2:
        return hasXInput2(display.get());
    }
    SAYVELO_UNREACHABLE("unknown X extension");
}

} // namespace sayvelo
