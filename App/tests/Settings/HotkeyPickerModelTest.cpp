// The picker's pills, its live preview and how a captured key reaches the owner.
#include "SettingsTestSupport.hpp"

#include <Settings/HotkeyPickerModel.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace sayvelo {
namespace {

using Event = CapturedKeyEvent;

// Checks the splitting of a stored selection into pills from a table, then drives a picker through
// fake key monitors. toggleCapture() starts listening, flags() and keyDown() feed it events, and
// the select callback receives the raw hotkey. A lone right-hand modifier is only staged and waits
// for a second toggleCapture() or for hide(), while a modifier with an ordinary key is delivered
// at once. A selection with an unknown modifier, such as hyper+x, comes back whole as a single
// pill.
TEST(HotkeyPickerModel, PillsOfEachKindOfSelection)
{
    const struct {
        const char *selection;
        std::vector<std::string> pills;
    } cases[] = {
        {"RightOption", {"Right Alt"}},
        {"Fn", {"Fn"}},
        {"ctrl+shift+d", {"Ctrl", "Shift", "D"}},
        {"cmd+left", {"Super", "\u2190"}},
        {"space", {"Space"}},
        {"ctrl+opt+shift+cmd+f4", {"Ctrl", "Alt", "Shift", "Super", "F4"}},
        {"hyper+x", {"hyper+x"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HotkeyPickerModel::pills(c.selection), c.pills) << c.selection;
    }
}

class HotkeyPickerModelTest : public testing::Test {
protected:
    HotkeyPickerModelTest()
    {
        // The selection is read inside the callback, which proves that the picker has updated its
        // own state before it tells the owner.
        picker.setOnSelect([this](const std::string &raw) {
            delivered.push_back(raw);
            selectionWhenDelivered = picker.selection();
        });
    }

    test::FakeKeyMonitors monitors;
    HotkeyPickerModel picker{monitors};
    // Declared after the picker and so destroyed before it: the picker's destructor must not call
    // the select callback, which writes to both of these.
    std::vector<std::string> delivered;
    std::string selectionWhenDelivered;
};

TEST_F(HotkeyPickerModelTest, LivePreviewFollowsTheHeldKeysAndFallsBackToTheInstruction)
{
    using Kind = HotkeyPickerModel::ListeningDetail::Kind;
    picker.toggleCapture();
    EXPECT_EQ(picker.listeningDetail().kind, Kind::Instruction);
    // The key code names the key that changed and the flag word holds the modifiers still down
    // afterwards. The same left Shift code is therefore a press when the Shift flag is set and a
    // release when only the Control flag remains.
    monitors.flags(Event::kLeftControl, Event::kControlFlag);
    monitors.flags(Event::kLeftShift, Event::kControlFlag | Event::kShiftFlag);
    EXPECT_EQ(picker.listeningDetail(), (HotkeyPickerModel::ListeningDetail{Kind::Preview, "Ctrl Shift"}));
    monitors.flags(Event::kLeftShift, Event::kControlFlag);
    monitors.flags(Event::kLeftControl, 0);
    // A right-hand modifier is previewed with its side, while the left Control and Shift above
    // appear as plain "Ctrl Shift".
    monitors.flags(Event::kRightCommand, Event::kCommandFlag);
    EXPECT_EQ(picker.livePreviewLabel(), "Right Super");
    monitors.flags(Event::kRightCommand, 0);
    EXPECT_EQ(picker.listeningDetail().kind, Kind::Instruction);
}

TEST_F(HotkeyPickerModelTest, ClickingWhileListeningWithNothingStagedCancels)
{
    picker.setSelection("ctrl+shift+d");
    picker.toggleCapture();
    // No key event came between the two clicks, so there is nothing to deliver: the old selection
    // stays and the callback is not run.
    picker.toggleCapture();
    EXPECT_FALSE(picker.isListening());
    EXPECT_EQ(picker.selection(), "ctrl+shift+d");
    EXPECT_TRUE(delivered.empty());
}

TEST_F(HotkeyPickerModelTest, AReleasedRightOptionIsDeliveredOnceByTheClick)
{
    picker.setSelection("ctrl+shift+d");
    picker.toggleCapture();
    monitors.flags(Event::kRightOption, Event::kOptionFlag);
    // Letting go of the key does not deliver it either; it stays staged until the click below.
    monitors.flags(Event::kRightOption, 0);
    EXPECT_TRUE(delivered.empty());
    picker.toggleCapture();
    // Comparing the whole vector also catches a second delivery of the same key.
    EXPECT_EQ(delivered, std::vector<std::string>{"RightOption"});
    EXPECT_EQ(selectionWhenDelivered, "RightOption");
}

TEST_F(HotkeyPickerModelTest, AComboEndsListeningAtOnce)
{
    picker.toggleCapture();
    monitors.flags(Event::kLeftCommand, Event::kCommandFlag);
    // An ordinary key completes the combination, so listening ends without a second
    // toggleCapture().
    monitors.keyDown(123, Event::kCommandFlag); // the left arrow
    EXPECT_FALSE(picker.isListening());
    EXPECT_EQ(delivered, std::vector<std::string>{"cmd+left"});
    EXPECT_EQ(picker.restingPills(), (std::vector<std::string>{"Super", "\u2190"}));
}

TEST_F(HotkeyPickerModelTest, AStagedRightShiftIsDeliveredWhenThePickerHides)
{
    picker.toggleCapture();
    // No release follows: the key counts as staged while it is still held down.
    monitors.flags(Event::kRightShift, Event::kShiftFlag);
    picker.hide();
    EXPECT_EQ(delivered, std::vector<std::string>{"RightShift"});
    // The first hide() used up the staged key, so hiding again must not deliver it twice.
    picker.hide();
    EXPECT_EQ(delivered.size(), 1u);
}

// Its owner goes with it, so a key staged when it is destroyed reaches nobody, and the keys
// pressed afterwards reach nothing.
TEST_F(HotkeyPickerModelTest, ADestroyedPickerCallsOutToNobody)
{
    std::vector<std::string> heard;
    auto doomed = std::make_unique<HotkeyPickerModel>(monitors);
    doomed->setOnSelect([&heard](const std::string &raw) { heard.push_back("select " + raw); });
    doomed->setOnChanged([&heard] { heard.push_back("changed"); });
    doomed->toggleCapture();
    monitors.flags(Event::kRightShift, Event::kShiftFlag);
    // Shows that the callbacks are connected and do fire for this key; without it the empty list
    // at the end would prove nothing.
    ASSERT_FALSE(heard.empty());
    heard.clear();

    // Right Shift is still staged here. The monitors outlive the picker, so it has to take its
    // handlers out of them, or the two events below would call into a destroyed object.
    doomed.reset();
    monitors.flags(Event::kRightOption, Event::kOptionFlag);
    monitors.keyDown(2, Event::kCommandFlag); // D
    // front() is evaluated only when the expectation fails, and then the list has an element.
    EXPECT_TRUE(heard.empty()) << heard.front();
}

TEST_F(HotkeyPickerModelTest, TheErrorStaysInBothLooksUntilTheOwnerClearsIt)
{
    picker.setErrorMessage("taken");
    // Starting to listen and cancelling both leave the message alone; only
    // setErrorMessage(std::nullopt) removes it.
    picker.toggleCapture();
    EXPECT_EQ(picker.errorMessage(), "taken");
    picker.toggleCapture();
    EXPECT_EQ(picker.errorMessage(), "taken");
    picker.setErrorMessage(std::nullopt);
    EXPECT_EQ(picker.errorMessage(), std::nullopt);
}

} // namespace
} // namespace sayvelo
