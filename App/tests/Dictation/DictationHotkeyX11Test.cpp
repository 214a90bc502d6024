// The dictation hotkey on a real X server: a refused change leaves the old hotkey working.
#include "DictationHarness.hpp"

#include <TestSupport/XKeyboard.hpp>

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

TEST(DictationHotkeyX11, RefusedHotkeyLeavesTheOldOneWorking)
{
    test::XKeyboard other;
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
    other.press(test::XKeyboard::kRightAlt);
    EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 1; }));
    other.release(test::XKeyboard::kRightAlt);
}

} // namespace
} // namespace sayvelo
