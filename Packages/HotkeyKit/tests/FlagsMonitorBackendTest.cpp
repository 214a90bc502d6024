// Tests of the modifier-only backend over a hand-driven monitor.
#include "FakeFlagsMonitor.hpp"

#include <HotkeyKit/FlagsMonitorBackend.hpp>
#include <HotkeyKit/HotkeyError.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace sayvelo {
namespace {

using Key = HotkeySpec::ModifierKey;
using test::down;
using test::up;

// Checks how the modifier-only backend turns monitor transitions into hotkey events. Each test
// registers ids, pushes transitions through the shared monitor state and reads what the backend's
// callback appended to the event list. The backend owns the fake monitor, while the fixture keeps
// the state that drives it. The backend is declared last and so destroyed first, while the list
// its callback writes to still exists.
class FlagsMonitorBackendTest : public testing::Test {
protected:
    std::shared_ptr<test::FakeFlagsMonitor::State> monitor =
        std::make_shared<test::FakeFlagsMonitor::State>();
    std::vector<HotkeyEvent> events;
    FlagsMonitorBackend backend{std::make_unique<test::FakeFlagsMonitor>(monitor),
                                [this](HotkeyEvent event) { events.push_back(event); }};
};

TEST_F(FlagsMonitorBackendTest, EveryIdBoundToTheKeyGetsEachPressAndRelease)
{
    backend.registerHotkey(HotkeyID("a"), HotkeySpec::modifierOnly(Key::RightShift));
    backend.registerHotkey(HotkeyID("b"), HotkeySpec::modifierOnly(Key::RightShift));
    backend.registerHotkey(HotkeyID("c"), HotkeySpec::modifierOnly(Key::RightControl));
    backend.start();

    // RightOption has no id bound to it and must add nothing: two presses here and two releases
    // below make the four events.
    monitor->emit({down(Key::RightShift), down(Key::RightOption)});
    monitor->emit({up(Key::RightShift)});

    ASSERT_EQ(events.size(), 4u);
    auto pressed = std::vector<HotkeyEvent>(events.begin(), events.begin() + 2);
    // The order in which ids sharing a key are reported is not part of the contract, so the
    // presses are sorted by id before comparing.
    std::sort(pressed.begin(), pressed.end(),
              [](const auto &l, const auto &r) { return l.id < r.id; });
    EXPECT_EQ(pressed[0], HotkeyEvent::pressed(HotkeyID("a")));
    EXPECT_EQ(pressed[1], HotkeyEvent::pressed(HotkeyID("b")));
    EXPECT_FALSE(events[2].isPressed());
    EXPECT_FALSE(events[3].isPressed());
}

TEST_F(FlagsMonitorBackendTest, ReRegisteringAnIdMovesItToTheNewKey)
{
    backend.start();
    backend.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    backend.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightCommand));

    // The old key must be silent in both directions, or one id would answer to two keys.
    monitor->emit({down(Key::RightOption), up(Key::RightOption)});
    EXPECT_TRUE(events.empty());
    monitor->emit({down(Key::RightCommand)});
    EXPECT_EQ(events, std::vector{HotkeyEvent::pressed(HotkeyID::dictation())});

    backend.unregister(HotkeyID::dictation());
    monitor->emit({up(Key::RightCommand)});
    // Still the one press from before: the release after unregister is not reported.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FlagsMonitorBackendTest, RegistrationBeforeStartReportsOnlyOnceStartedAndSurvivesStop)
{
    backend.registerHotkey(HotkeyID::dictation(), HotkeySpec::modifierOnly(Key::RightOption));
    // emit returns false because the monitor has no callback until the backend starts it.
    EXPECT_FALSE(monitor->emit({down(Key::RightOption)}));

    backend.start();
    // The second start must not reach the monitor, so its count stays at 1.
    backend.start();
    EXPECT_EQ(monitor->startCount, 1);
    // A release is passed on even though no press was seen before it.
    monitor->emit({up(Key::RightOption)});
    EXPECT_EQ(events, std::vector{HotkeyEvent::released(HotkeyID::dictation())});

    backend.stop();
    backend.start();
    // A stop makes the next start count again, and the registration made before the first start is
    // still in force.
    EXPECT_EQ(monitor->startCount, 2);
    monitor->emit({down(Key::RightOption)});
    EXPECT_EQ(events.back(), HotkeyEvent::pressed(HotkeyID::dictation()));
}

TEST_F(FlagsMonitorBackendTest, RefusesCombinationsAndKeysTheMonitorCannotSee)
{
    // Set after the backend was built; the fake looks the key up on each canWatch call.
    monitor->unwatchable.insert(Key::Fn);
    const auto combo = HotkeySpec::combo(49, {HotkeySpec::ModifierSet::control});
    EXPECT_FALSE(backend.canHandle(combo));
    EXPECT_FALSE(backend.canHandle(HotkeySpec::modifierOnly(Key::Fn)));
    EXPECT_TRUE(backend.canHandle(HotkeySpec::modifierOnly(Key::RightShift)));
    for (const auto &spec : {combo, HotkeySpec::modifierOnly(Key::Fn)}) {
        try {
            backend.registerHotkey(HotkeyID::dictation(), spec);
            ADD_FAILURE() << "registered " << spec.settingsString();
        } catch (const HotkeyError &error) {
            // Both refusals carry the same error, even though the lone Fn key is not a
            // combination.
            EXPECT_EQ(error, HotkeyError::comboNotYetSupported());
        }
    }
}

} // namespace
} // namespace sayvelo
