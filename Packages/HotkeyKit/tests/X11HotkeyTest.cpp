// The registry's X11 backends against a real X server, driven by XTest key events sent from a
// second connection, as a user's keyboard would.
#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>

#include <Core/Log.hpp>
#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Key = HotkeySpec::ModifierKey;

// Right Alt's physical key in the X server's default keymap.
constexpr unsigned kRightAlt = 108;

int g_lastErrorCode = 0;
int recordError(Display *, XErrorEvent *error)
{
    g_lastErrorCode = error->error_code;
    return 0;
}

/// A second client: types with XTest and can grab keys itself.
class Keyboard {
public:
    Keyboard() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(&recordError); }
    ~Keyboard()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool isOpen() const { return m_display != nullptr; }

    unsigned code(KeySym keysym) { return XKeysymToKeycode(m_display, keysym); }
    void press(unsigned keycode) { send(keycode, True); }
    void release(unsigned keycode) { send(keycode, False); }
    void tap(unsigned keycode)
    {
        press(keycode);
        release(keycode);
    }
    /// Grabs a key on the root window for this client; returns whether the server allowed it.
    bool grab(KeySym keysym, unsigned modifiers)
    {
        g_lastErrorCode = 0;
        XGrabKey(m_display, code(keysym), modifiers, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        return g_lastErrorCode == 0;
    }
    void ungrab(KeySym keysym, unsigned modifiers)
    {
        XUngrabKey(m_display, code(keysym), modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

private:
    void send(unsigned keycode, Bool isPress)
    {
        XTestFakeKeyEvent(m_display, keycode, isPress, CurrentTime);
        XSync(m_display, False);
    }
    Display *m_display;
};

const HotkeySpec kF5 = HotkeySpec::combo(96, {});
const HotkeySpec kCtrlOptSpace =
    HotkeySpec::combo(49, {HotkeySpec::ModifierSet::control, HotkeySpec::ModifierSet::option});
const HotkeySpec kShiftCmdD =
    HotkeySpec::combo(2, {HotkeySpec::ModifierSet::shift, HotkeySpec::ModifierSet::command});

class X11HotkeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.isOpen()) << "needs an X server (run under scripts/test-env)";
        registry.start();
    }

    /// The next `count` events, waiting for each with a generous deadline.
    std::vector<HotkeyEvent> nextEvents(std::size_t count)
    {
        std::vector<HotkeyEvent> events;
        while (events.size() < count) {
            auto event = registry.events()->receiveFor(10s);
            if (!event) {
                break;
            }
            events.push_back(*event);
        }
        return events;
    }

    static std::vector<HotkeyEvent> pressAndRelease(const HotkeyID &id)
    {
        return {HotkeyEvent::pressed(id), HotkeyEvent::released(id)};
    }

    Keyboard keyboard;
    HotkeyRegistry registry;
    const HotkeyID sentinel{"sentinel"};
};

TEST_F(X11HotkeyTest, RightAltAloneGivesOnePressAndOneReleaseAndLeftAltNothing)
{
    registry.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    registry.registerHotkey(sentinel, HotkeySpec::modifierOnly(Key::RightControl));

    keyboard.tap(keyboard.code(XK_Alt_L));
    keyboard.tap(kRightAlt);
    // Another modifier typed while right Alt is held adds nothing.
    keyboard.press(kRightAlt);
    keyboard.tap(keyboard.code(XK_Shift_L));
    keyboard.release(kRightAlt);
    keyboard.tap(keyboard.code(XK_Control_R)); // marks the end of what the others caused

    auto expected = pressAndRelease(HotkeyID::dictation());
    for (const auto &event : pressAndRelease(HotkeyID::dictation())) {
        expected.push_back(event);
    }
    for (const auto &event : pressAndRelease(sentinel)) {
        expected.push_back(event);
    }
    EXPECT_EQ(nextEvents(6), expected);
}

// The monitor sees every key the user types; only the watched keys may reach the log, and only
// at debug level.
TEST_F(X11HotkeyTest, OnlyWatchedKeysAreLoggedAndAtDebugLevel)
{
    setenv("SAYVELO_LOG_LEVEL", "debug", 1); // read when the loggers are made
    HotkeyRegistry debugRegistry;
    unsetenv("SAYVELO_LOG_LEVEL");
    LogCapture capture;
    debugRegistry.start();
    debugRegistry.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    const unsigned letter = keyboard.code(XK_a);
    keyboard.tap(letter);
    keyboard.tap(kRightAlt);
    EXPECT_EQ(debugRegistry.events()->receiveFor(10s), HotkeyEvent::pressed(HotkeyID::dictation()));
    EXPECT_EQ(debugRegistry.events()->receiveFor(10s),
              HotkeyEvent::released(HotkeyID::dictation()));

    bool sawRightAlt = false;
    for (const auto &line : capture.lines()) {
        EXPECT_EQ(line.message.find("keyCode=" + std::to_string(letter)), std::string::npos)
            << line.message;
        if (line.message.find("keyCode=" + std::to_string(kRightAlt)) != std::string::npos) {
            sawRightAlt = true;
            EXPECT_EQ(line.level, spdlog::level::debug) << line.message;
        }
    }
    EXPECT_TRUE(sawRightAlt) << capture.joined();
}

TEST_F(X11HotkeyTest, FnCannotBeWatched)
{
    try {
        registry.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::Fn));
        FAIL() << "Fn was registered";
    } catch (const HotkeyError &error) {
        EXPECT_EQ(error, HotkeyError::comboNotYetSupported());
    }
}

TEST_F(X11HotkeyTest, CombinationAndLoneKeyFireAlsoWithCapsLockAndWithoutRepeats)
{
    registry.registerHotkey(HotkeyID::dictation(), kCtrlOptSpace);
    registry.registerHotkey(HotkeyID::agent(), kF5);
    const unsigned control = keyboard.code(XK_Control_L);
    const unsigned alt = keyboard.code(XK_Alt_L);
    const unsigned space = keyboard.code(XK_space);
    const unsigned f5 = keyboard.code(XK_F5);

    keyboard.press(control);
    keyboard.press(alt);
    keyboard.tap(space);
    keyboard.release(alt);
    keyboard.release(control);
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::dictation()));

    // A key held down presses again without a release in between: that is one press.
    keyboard.press(f5);
    keyboard.press(f5);
    keyboard.release(f5);
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::agent()));

    const unsigned capsLock = keyboard.code(XK_Caps_Lock);
    keyboard.tap(capsLock);
    keyboard.tap(f5);
    keyboard.tap(capsLock);
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::agent()));
}

TEST_F(X11HotkeyTest, CombinationHeldByAnotherClientIsTakenAndTheOldHotkeyStillFires)
{
    registry.registerHotkey(HotkeyID::dictation(), kF5);
    ASSERT_TRUE(keyboard.grab(XK_d, ShiftMask | Mod4Mask));

    try {
        registry.registerHotkey(HotkeyID::dictation(), kShiftCmdD);
        FAIL() << "a combination held by another client was registered";
    } catch (const HotkeyError &error) {
        EXPECT_EQ(error, HotkeyError::comboAlreadyTaken("shift+cmd+d"));
        EXPECT_EQ(error.userMessage(),
                  "shift+cmd+d is already used by another app. Pick a different combo.");
    }
    EXPECT_EQ(registry.registeredSpec(HotkeyID::dictation()), kF5);

    keyboard.tap(keyboard.code(XK_F5));
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::dictation()));
    keyboard.ungrab(XK_d, ShiftMask | Mod4Mask);
}

// Moving an id between a lone modifier and a combination leaves no stale registration behind.
TEST_F(X11HotkeyTest, SwitchingAnIdBetweenBackendsWatchesOnlyTheNewHotkey)
{
    registry.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    registry.registerHotkey(HotkeyID::dictation(), kF5);
    registry.registerHotkey(sentinel, HotkeySpec::modifierOnly(Key::RightControl));

    // The two backends report from threads of their own, so each marker is on the same
    // backend as the key it follows.
    keyboard.tap(kRightAlt);
    keyboard.tap(keyboard.code(XK_Control_R));
    EXPECT_EQ(nextEvents(2), pressAndRelease(sentinel));
    keyboard.tap(keyboard.code(XK_F5));
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::dictation()));

    registry.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    EXPECT_TRUE(keyboard.grab(XK_F5, 0)) << "the combination's grab was kept";
    keyboard.ungrab(XK_F5, 0);
    keyboard.tap(kRightAlt);
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::dictation()));
}

TEST_F(X11HotkeyTest, StopReleasesGrabsAndStartWatchesAgain)
{
    registry.registerHotkey(HotkeyID::dictation(), kF5);
    registry.registerHotkey(HotkeyID::agent(), HotkeySpec::modifierOnly(Key::RightOption));
    EXPECT_FALSE(keyboard.grab(XK_F5, 0)) << "the backend should hold F5";

    registry.stop();
    ASSERT_TRUE(keyboard.grab(XK_F5, 0)) << "stop() should release the grab";
    keyboard.ungrab(XK_F5, 0);

    registry.start();
    // The lone modifier fires again at once; the combination only once registered anew.
    keyboard.tap(keyboard.code(XK_F5));
    keyboard.tap(kRightAlt);
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::agent()));

    registry.registerHotkey(HotkeyID::dictation(), kF5);
    keyboard.tap(keyboard.code(XK_F5));
    EXPECT_EQ(nextEvents(2), pressAndRelease(HotkeyID::dictation()));
}

// Runs in a process of its own: a registry started while no thread may start has no connection,
// so a combination fails to register as on a display it cannot open; once threads are to be had,
// the next registration opens one and watches the key.
int registryUnderAThreadLimit(Keyboard &keyboard)
{
    HotkeyRegistry registry;
    {
        const test::ThreadLimit limit(0);
        if (!limit.holds()) {
            return 1;
        }
        registry.start();
        try {
            registry.registerHotkey(HotkeyID::dictation(), kF5);
            return test::childFailed("registered without a connection");
        } catch (const HotkeyError &error) {
            if (!(error ==
                  HotkeyError::registrationFailed("no X display to watch the keyboard on"))) {
                return test::childFailed(error.what());
            }
        }
    }
    registry.registerHotkey(HotkeyID::dictation(), kF5);
    keyboard.tap(keyboard.code(XK_F5));
    return registry.events()->receiveFor(10s) == HotkeyEvent::pressed(HotkeyID::dictation())
               ? 0
               : test::childFailed("F5 was not watched");
}

// A refused connection thread used to throw out of the registration as no hotkey error and end
// the process from whatever registered the user's hotkey.
TEST_F(X11HotkeyTest, AConnectionThreadTheKernelRefusesFailsTheRegistrationOnly)
{
    const test::DeathTestsInFreshProcesses fresh;
    EXPECT_EXIT(std::exit(registryUnderAThreadLimit(keyboard)), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sayvelo
