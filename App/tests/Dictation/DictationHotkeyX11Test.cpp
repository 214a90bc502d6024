// The dictation hotkey on a real X server: a refused change leaves the old hotkey working.
#include "DictationHarness.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

// Right Alt's physical key in the X server's default keymap.
constexpr unsigned kRightAlt = 108;

int g_lastErrorCode = 0;
int recordError(Display *, XErrorEvent *error)
{
    g_lastErrorCode = error->error_code;
    return 0;
}

/// Another X client: holds a key combination and types with XTest.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(&recordError); }
    ~OtherClient()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool isOpen() const { return m_display != nullptr; }
    bool grab(KeySym keysym, unsigned modifiers)
    {
        g_lastErrorCode = 0;
        XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers,
                 DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        return g_lastErrorCode == 0;
    }
    void key(unsigned keycode, bool press)
    {
        XTestFakeKeyEvent(m_display, keycode, press ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

TEST(DictationHotkeyX11, RefusedHotkeyLeavesTheOldOneWorking)
{
    OtherClient other;
    ASSERT_TRUE(other.isOpen()) << "needs an X server (run under scripts/test-env)";
    test::DictationHarness::Options options;
    options.registry = std::make_unique<HotkeyRegistry>();
    test::DictationHarness h(std::move(options));
    h.start();
    ASSERT_EQ(h.coordinator->state(), DictationState::idle());
    ASSERT_TRUE(other.grab(XK_d, ShiftMask | Mod4Mask));

    auto &apply = h.run(h.coordinator->applyHotkey("shift+cmd+d"));
    ASSERT_TRUE(h.until([&] { return apply.isDone(); }));
    try {
        apply.result();
        FAIL() << "a combination held by another client was registered";
    } catch (const HotkeyError &error) {
        EXPECT_EQ(error, HotkeyError::comboAlreadyTaken("shift+cmd+d"));
    }

    // Right Alt still starts a dictation.
    other.key(kRightAlt, true);
    EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 1; }));
    other.key(kRightAlt, false);
}

} // namespace
} // namespace sayvelo
