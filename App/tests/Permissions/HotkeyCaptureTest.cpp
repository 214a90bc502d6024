// The hotkey capture's states, what it stages for each key and which refusals it shows.
#include <Hotkeys/HotkeyCapture.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using Event = CapturedKeyEvent;
using ModifierKey = HotkeySpec::ModifierKey;
using ModifierSet = HotkeySpec::ModifierSet;

// Keeps the handlers in memory and lets a test play key events into them through flags() and
// keyDown(). The handlers run inside those calls, so a test can check the capture's state on the
// next line without waiting.
class FakeMonitors final : public KeyEventMonitors {
public:
    Token addFlagsChangedMonitor(FlagsChangedHandler handler) override
    {
        ++installs;
        // Both kinds of monitor draw their tokens from one counter, so no token stands for two
        // handlers.
        flagsHandlers.emplace(next, std::move(handler));
        return next++;
    }
    Token addKeyDownMonitor(KeyDownHandler handler) override
    {
        ++installs;
        keyDownHandlers.emplace(next, std::move(handler));
        return next++;
    }
    void removeMonitor(Token token) override
    {
        // The token does not tell which kind it is, so both maps are tried; erasing an absent key
        // does nothing.
        flagsHandlers.erase(token);
        keyDownHandlers.erase(token);
    }

    void flags(std::uint16_t keyCode, std::uint64_t flagWord)
    {
        // Iterates over a copy because a handler may remove its own monitor while it runs, which
        // would otherwise invalidate the iterator and destroy the running handler.
        auto handlers = flagsHandlers;
        for (auto &[token, handler] : handlers) {
            handler({keyCode, flagWord});
        }
    }
    /// Whether a monitor consumed the key.
    bool keyDown(std::uint16_t keyCode, std::uint64_t flagWord)
    {
        // Copied for the same reason, and here it does happen: a key the capture takes ends it and
        // removes both monitors.
        auto handlers = keyDownHandlers;
        bool consumed = false;
        for (auto &[token, handler] : handlers) {
            // The handler stands on the left of the "or", so it is called even when an earlier one
            // has already consumed the key.
            consumed = handler({keyCode, flagWord}) || consumed;
        }
        return consumed;
    }
    // Monitors present now, whereas `installs` counts every one ever added and does not go down.
    std::size_t installed() const { return flagsHandlers.size() + keyDownHandlers.size(); }

    std::map<Token, FlagsChangedHandler> flagsHandlers;
    std::map<Token, KeyDownHandler> keyDownHandlers;
    Token next = 1;
    int installs = 0;
};

class HotkeyCaptureTest : public testing::Test {
protected:
    HotkeyCaptureTest()
    {
        capture.setOnFinalize([this](std::optional<HotkeySpec> spec) {
            delivered.push_back(spec ? spec->settingsString() : "none");
        });
    }

    FakeMonitors monitors;
    HotkeyCapture capture{monitors};
    std::vector<std::string> delivered;
};

TEST_F(HotkeyCaptureTest, StartingTwiceInstallsOnePairAndStoppingWhileIdleDeliversNothing)
{
    // Nothing has started yet, so this stop() must not even deliver a "none".
    capture.stop();
    EXPECT_TRUE(delivered.empty());

    capture.start();
    capture.start();
    EXPECT_TRUE(capture.isListening());
    // One flags monitor and one key-down monitor; the second start() adds no further pair.
    EXPECT_EQ(monitors.installs, 2);
    EXPECT_EQ(monitors.installed(), 2U);

    capture.stop();
    capture.stop();
    EXPECT_FALSE(capture.isListening());
    EXPECT_EQ(monitors.installed(), 0U);
    // One entry for two calls: the first stop() delivers, the second finds the capture idle.
    EXPECT_EQ(delivered, std::vector<std::string>{"none"});
}

TEST_F(HotkeyCaptureTest, RightOptionPressedAndReleasedIsDeliveredAtStop)
{
    int changes = 0;
    capture.setOnChanged([&] { ++changes; });
    capture.start();
    // A modifier event carries the key that changed and the flags that hold after the change, so a
    // press has the key's bit set.
    monitors.flags(Event::kRightOption, Event::kOptionFlag);
    EXPECT_EQ(capture.heldRightSide(), ModifierKey::RightOption);
    EXPECT_EQ(capture.heldModifiers(), ModifierSet{ModifierSet::option});

    // The same key with its bit cleared is a release. The held state empties, but the staged
    // hotkey stays and is what stop() delivers below.
    monitors.flags(Event::kRightOption, 0);
    EXPECT_EQ(capture.heldRightSide(), std::nullopt);
    EXPECT_TRUE(capture.heldModifiers().isEmpty());
    EXPECT_TRUE(capture.isListening()) << "a lone modifier never ends the capture";
    EXPECT_TRUE(delivered.empty());

    capture.stop();
    EXPECT_EQ(delivered, std::vector<std::string>{"RightOption"});
    // The callback was set before start(), and four calls follow it: start, press, release and
    // stop.
    EXPECT_EQ(changes, 4);
}

// One row of the table below: the events to play, then what must hold after the last of them and
// what the capture must have delivered by the end.
struct CaptureCase {
    const char *name;
    // With isKeyDown false the step is a modifier change and goes to flags(), which reports no
    // consumption.
    struct Step {
        bool isKeyDown;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    std::vector<Step> steps;
    /// What `stop()` (the capture's own or the test's) delivers.
    std::string delivered;
    /// Whether the last step was a key-down the capture consumed.
    bool lastConsumed;
    // The refusal shown after the last step; nullopt means that none may be shown.
    std::optional<std::string> message;
};

constexpr std::uint16_t kD = 2;
constexpr std::uint16_t kF4 = 118;
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kMinus = 27;
// Must stay above the table: objects at namespace scope are initialised in the order they are
// written, and a row of the table copies this string.
const std::string kLeftSuper =
    "Left Super alone isn't supported — press a letter with it, or use a right-side modifier";

// Rows ending in a consumed key finish by themselves; the others are still listening and deliver
// at stop(). In "the latest right-side press wins", right Option stages RightOption, then right
// Command arrives with both bits set and replaces it, so stop() gives "RightCommand".
const CaptureCase kCases[] = {
    {"F4 alone", {{true, kF4, 0}}, "f4", true, std::nullopt},
    {"Super and D",
     {{false, Event::kLeftCommand, Event::kCommandFlag}, {true, kD, Event::kCommandFlag}},
     "cmd+d",
     true,
     std::nullopt},
    {"right Alt and D keeps no side",
     {{false, Event::kRightOption, Event::kOptionFlag}, {true, kD, Event::kOptionFlag}},
     "opt+d",
     true,
     std::nullopt},
    {"Caps Lock does not take part in a combination",
     {{true, kD, Event::kCapsLockFlag | Event::kShiftFlag}},
     "shift+d",
     true,
     std::nullopt},
    {"Escape is a hotkey, not a cancel", {{true, kEscape, 0}}, "escape", true, std::nullopt},
    {"the minus key passes through", {{true, kMinus, 0}}, "none", false, std::nullopt},
    {"Fn wins whatever key changed",
     {{false, Event::kLeftOption, Event::kFunctionFlag | Event::kOptionFlag}},
     "Fn",
     false,
     std::nullopt},
    {"the latest right-side press wins",
     {{false, Event::kRightOption, Event::kOptionFlag},
      {false, Event::kRightCommand, Event::kOptionFlag | Event::kCommandFlag}},
     "RightCommand",
     false,
     std::nullopt},
    {"left Super alone is refused",
     {{false, Event::kLeftCommand, Event::kCommandFlag}},
     "none",
     false,
     kLeftSuper},
    {"a refusal after something is staged leaves no message",
     {{false, Event::kRightOption, Event::kOptionFlag},
      {false, Event::kLeftCommand, Event::kOptionFlag | Event::kCommandFlag}},
     "RightOption",
     false,
     std::nullopt},
    {"a staged key clears an earlier refusal",
     {{false, Event::kLeftCommand, Event::kCommandFlag},
      {false, Event::kRightShift, Event::kCommandFlag | Event::kShiftFlag}},
     "RightShift",
     false,
     std::nullopt},
    {"Caps Lock is refused",
     {{false, Event::kCapsLock, Event::kCapsLockFlag}},
     "none",
     false,
     "Caps Lock isn't usable as a hotkey"},
    {"a right-side key without its bit is refused",
     {{false, Event::kRightShift, Event::kControlFlag}},
     "none",
     false,
     "Hold a modifier then press a letter (e.g. Super+Shift+D), or hold a right-side modifier "
     "on its own"},
    {"releasing everything says nothing",
     {{false, Event::kRightShift, 0}},
     "none",
     false,
     std::nullopt},
};

TEST_F(HotkeyCaptureTest, EachKeySequenceStagesItsHotkeyOrItsRefusal)
{
    for (const CaptureCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture and one capture, so the previous row's delivery is cleared;
        // start() does the same for its message.
        delivered.clear();
        capture.start();
        bool consumed = false;
        for (const auto &step : c.steps) {
            // Overwritten at each step, so after the loop it holds the answer to the last step
            // alone.
            consumed = step.isKeyDown ? monitors.keyDown(step.keyCode, step.flags) : false;
            if (!step.isKeyDown) {
                monitors.flags(step.keyCode, step.flags);
            }
        }
        EXPECT_EQ(consumed, c.lastConsumed);
        EXPECT_EQ(capture.isListening(), !c.lastConsumed) << "only a table key ends it";
        EXPECT_EQ(capture.lastRejectedDescription(), c.message);
        // Does nothing when a key has already ended the capture, and delivers the staged hotkey or
        // "none" otherwise. Either way exactly one entry is expected.
        capture.stop();
        EXPECT_EQ(delivered, std::vector<std::string>{c.delivered});
        EXPECT_EQ(monitors.installed(), 0U);
        EXPECT_TRUE(capture.heldModifiers().isEmpty());
        EXPECT_EQ(capture.heldRightSide(), std::nullopt);
    }
}

TEST_F(HotkeyCaptureTest, AMessageOutlivesStopUntilTheNextStart)
{
    capture.start();
    monitors.flags(Event::kLeftCommand, Event::kCommandFlag);
    capture.stop();
    // The refusal must still be readable after the capture has ended; only the next start() clears
    // it.
    EXPECT_EQ(capture.lastRejectedDescription(), kLeftSuper);
    capture.start();
    EXPECT_EQ(capture.lastRejectedDescription(), std::nullopt);
}

TEST_F(HotkeyCaptureTest, ACaptureDroppedWhileListeningLeavesNoMonitorBehind)
{
    {
        // Leaves the scope without a stop(), so its destructor has to remove the monitors.
        // Handlers left behind would refer to a capture that no longer exists.
        HotkeyCapture other(monitors);
        other.start();
        EXPECT_EQ(monitors.installed(), 2U);
    }
    EXPECT_EQ(monitors.installed(), 0U);
}

} // namespace
} // namespace sayvelo
