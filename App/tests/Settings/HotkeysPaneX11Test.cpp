// A combination another X client holds is refused by the real registry: the pane says so, stores
// nothing, and the previous hotkey keeps working.
#include "SettingsTestSupport.hpp"

#include <Core/TaskAwaiters.hpp>
#include <HotkeyKit/HotkeyID.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <Settings/HotkeysPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

#include <chrono>

// Last: the X headers define macros (None, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

int g_lastError = 0;
int recordError(Display *, XErrorEvent *error)
{
    g_lastError = error->error_code;
    return 0;
}

/// Another application: it holds a key grab and types through XTEST.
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
        g_lastError = 0;
        XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers,
                 DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        return g_lastError == 0;
    }
    void tap(unsigned code)
    {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

/// What the dictation coordinator's `applyHotkey` does: register under the dictation id on a
/// worker, the refusal thrown back on the main queue.
Task<void> registerDictationHotkey(HotkeyRegistry &registry, ThreadPool &pool,
                                   MainQueue &mainQueue, std::string raw)
{
    const auto spec = HotkeySpec::fromSettingsString(raw).value_or(HotkeySpec::defaultDictation());
    auto registerSpec = [&registry, spec] { registry.registerHotkey(HotkeyID::dictation(), spec); };
    co_await runOnPool(pool, mainQueue, std::move(registerSpec));
}

TEST(HotkeysPaneX11, AComboHeldByAnotherClientIsRefusedAndTheOldHotkeyStillFires)
{
    OtherClient other;
    ASSERT_TRUE(other.isOpen()) << "needs an X server (run under scripts/test-env)";
    test::SettingsFixture fixture;
    fixture.settings->set(SettingKeys::dictationHotkey(), std::string("RightOption"));
    ThreadPool pool(1);
    HotkeyRegistry registry;
    registry.start();
    registry.registerHotkey(HotkeyID::dictation(),
                            HotkeySpec::modifierOnly(HotkeySpec::ModifierKey::RightOption));
    ASSERT_TRUE(other.grab(XK_d, ControlMask | ShiftMask));

    HotkeysPaneModel pane(*fixture.settings, fixture.worker,
                          [&](std::string raw) {
                              return registerDictationHotkey(registry, pool, fixture.queue,
                                                             std::move(raw));
                          });
    pane.load();
    fixture.settle();
    pane.applyPickerSelection("ctrl+shift+d");
    ASSERT_TRUE(fixture.queue.runUntil([&] { return pane.pickerError().has_value(); }, 10s));
    fixture.settle();

    EXPECT_NE(pane.pickerError()->find("already used"), std::string::npos) << *pane.pickerError();
    EXPECT_EQ(pane.hotkey(), "RightOption");
    EXPECT_EQ(fixture.reopen()->get(SettingKeys::dictationHotkey()), "RightOption");
    EXPECT_EQ(registry.registeredSpec(HotkeyID::dictation()),
              HotkeySpec::modifierOnly(HotkeySpec::ModifierKey::RightOption));

    other.tap(108); // right Alt
    const auto pressed = registry.events()->receiveFor(10s);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(*pressed, HotkeyEvent::pressed(HotkeyID::dictation()));
}

} // namespace
} // namespace sayvelo
