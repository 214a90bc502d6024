// A combination another X client holds is refused by the dictation coordinator's real registry:
// the pane says so, stores nothing, and the previous hotkey keeps starting dictations.
#include "DictationHarness.hpp"
#include "SettingsTestSupport.hpp"

#include <Settings/HotkeysPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <TestSupport/XKeyboard.hpp>

#include <gtest/gtest.h>

// Last: the X headers define macros (None, Bool) that other headers use as names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

TEST(HotkeysPaneX11, AComboHeldByAnotherClientIsRefusedAndTheOldHotkeyStillFires)
{
    test::XKeyboard other;
    ASSERT_TRUE(other.isOpen()) << "needs an X server (run under scripts/test-env)";
    test::DictationHarness::Options options;
    options.registry = std::make_unique<HotkeyRegistry>();
    test::DictationHarness h(std::move(options));
    h.start(); // registers the default hotkey, right Alt
    ASSERT_TRUE(other.grab(XK_d, ControlMask | ShiftMask));

    // The pane's own settings file, its worker replying on the coordinator's main queue.
    test::SettingsFixture fixture;
    fixture.settings->set(SettingKeys::dictationHotkey(), std::string("RightOption"));
    SettingsWorker worker(h.queue);
    HotkeysPaneModel pane(*fixture.settings, worker, [&h](std::string raw) {
        return h.coordinator->applyHotkey(std::move(raw));
    });
    pane.load();
    ASSERT_TRUE(h.until([&] { return pane.hotkey() == "RightOption"; }));

    pane.applyPickerSelection("ctrl+shift+d");
    EXPECT_EQ(pane.hotkey(), "ctrl+shift+d"); // the picker's pills, until the outcome arrives
    ASSERT_TRUE(h.until([&] { return pane.pickerError().has_value(); }));
    ASSERT_TRUE(h.until([&] { return pane.hotkey() == "RightOption"; }));
    EXPECT_EQ(pane.pickerError(),
              "ctrl+shift+d is already used by another app. Pick a different combo.");
    worker.waitUntilIdleForTesting();
    EXPECT_EQ(fixture.reopen()->get(SettingKeys::dictationHotkey()), "RightOption");

    // Right Alt still starts a dictation.
    other.press(test::XKeyboard::kRightAlt);
    EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 1; }));
    other.release(test::XKeyboard::kRightAlt);
}

} // namespace
} // namespace sayvelo
