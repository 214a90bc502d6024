// The Hotkeys pane stores a hotkey only once it is applied, and falls back when it is refused.
#include "SettingsTestSupport.hpp"

#include <HotkeyKit/HotkeyError.hpp>
#include <Settings/HotkeysPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace sayvelo {
namespace {

/// Applies every hotkey except the refused ones, as the registry would.
struct FakeRegistry {
    // Raw hotkeys refused with a HotkeyError, the kind of failure the pane explains by naming the
    // combination.
    std::set<std::string> taken;
    // Raw hotkeys that fail with an ordinary exception, for which the pane has only its general
    // message.
    std::set<std::string> broken;
    // The hotkeys that got through, in order; a refused one throws before it is added.
    std::vector<std::string> applied;

    // A static coroutine that takes all it needs as parameters: the raw string is held by value in
    // the coroutine frame, so it outlasts the call that started it. The registry is held by
    // reference and must outlive the task.
    static Task<void> apply(FakeRegistry &registry, std::string raw)
    {
        if (registry.taken.count(raw)) {
            throw HotkeyError::comboAlreadyTaken(raw);
        }
        if (registry.broken.count(raw)) {
            throw std::runtime_error("the display went away");
        }
        registry.applied.push_back(raw);
        co_return;
    }
    HotkeyApply function()
    {
        // A plain lambda, not a coroutine, so the task does not depend on this closure staying
        // alive.
        return [this](std::string raw) { return apply(*this, std::move(raw)); };
    }
};

class HotkeysPaneModelTest : public testing::Test {
protected:
    // The members are built before this body runs, so the pane already exists when the hotkey is
    // stored; load() is what the first test uses to bring stored values in.
    HotkeysPaneModelTest() { fixture.settings->set(SettingKeys::dictationHotkey(), std::string("RightOption")); }

    // Reads through a fresh store over the same file, so it shows what was written and not what
    // the pane holds in memory.
    std::string stored() { return fixture.reopen()->get(SettingKeys::dictationHotkey()); }

    test::SettingsFixture fixture;
    FakeRegistry registry;
    // Must stay last: it is built from the fixture's store and worker and from the registry, and
    // has to be destroyed before them.
    HotkeysPaneModel pane{*fixture.settings, fixture.worker, registry.function()};
};

TEST_F(HotkeysPaneModelTest, ShowsTheStoredHotkeyAndModeWithTheMatchingCaption)
{
    EXPECT_EQ(pane.modeCaption(), "Hold the key while you speak; release to transcribe.");
    // Not a known mode: the pane shows the press-once caption for it instead of failing.
    fixture.settings->set(SettingKeys::activationMode(), std::string("toggle-ish"));
    pane.load();
    fixture.settle();
    EXPECT_EQ(pane.hotkey(), "RightOption");
    EXPECT_EQ(pane.modeCaption(), "Press once to start, press again to stop.");
    pane.setMode("push");
    fixture.settle();
    EXPECT_EQ(fixture.reopen()->get(SettingKeys::activationMode()), "push");
}

TEST_F(HotkeysPaneModelTest, ARefusedComboShowsWhyAndTheStoredHotkeyAgain)
{
    registry.taken = {"ctrl+shift+d"};
    pane.applyPickerSelection("ctrl+shift+d");
    // The outcome of the apply reaches the pane only here, so the checks on the error and the
    // hotkey have to follow it.
    fixture.settle();
    EXPECT_EQ(pane.pickerError(),
              "ctrl+shift+d is already used by another app. Pick a different combo.");
    EXPECT_EQ(pane.hotkey(), "RightOption");
    EXPECT_EQ(stored(), "RightOption");
    EXPECT_TRUE(registry.applied.empty());

    // A later pick that works stores it and clears the message.
    pane.applyPickerSelection("ctrl+shift+e");
    fixture.settle();
    EXPECT_EQ(pane.pickerError(), std::nullopt);
    EXPECT_EQ(pane.hotkey(), "ctrl+shift+e");
    EXPECT_EQ(stored(), "ctrl+shift+e");
}

TEST_F(HotkeysPaneModelTest, AFailureOfAnotherKindGetsTheGeneralMessage)
{
    registry.broken = {"f4"};
    pane.applyPickerSelection("f4");
    fixture.settle();
    EXPECT_EQ(pane.pickerError(), "Couldn't register hotkey \u2014 try a different combo.");
    EXPECT_EQ(pane.hotkey(), "RightOption");
}

TEST_F(HotkeysPaneModelTest, TheFnNoteFollowsTheHotkeyAndLeavesWhenFnIsRefused)
{
    registry.taken = {"Fn"};
    pane.applyPickerSelection("Fn");
    // Shown at once, before the apply's outcome arrives.
    EXPECT_TRUE(pane.showsFnNote());
    // The refusal puts the earlier hotkey back, and the note goes with Fn.
    fixture.settle();
    EXPECT_FALSE(pane.showsFnNote());
}

TEST_F(HotkeysPaneModelTest, AnAppliedHotkeyIsStoredEvenWhenThePaneHasGone)
{
    auto gone = std::make_unique<HotkeysPaneModel>(*fixture.settings, fixture.worker,
                                                   registry.function());
    gone->applyPickerSelection("RightShift");
    // The pane is gone before settle() runs the queued replies. Storing the hotkey may therefore
    // rely only on the store and the worker, which belong to the fixture.
    gone.reset();
    fixture.settle();
    EXPECT_EQ(stored(), "RightShift");
}

} // namespace
} // namespace sayvelo
