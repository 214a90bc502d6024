// Tests of the registry's routing, its lifecycle and its event stream, over fake backends.
#include "FakeFlagsMonitor.hpp"

#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using Key = HotkeySpec::ModifierKey;

/// Records every call, as "<name>.<operation>[ <id> <spec>]", into a log shared by all fakes.
class RecordingBackend final : public HotkeyBackend {
public:
    // The log is held by reference, so it has to outlive the backend.
    RecordingBackend(std::string name, bool handlesCombos, std::vector<std::string> &log)
        : m_name(std::move(name)), m_handlesCombos(handlesCombos), m_log(log)
    {
    }

    // One-shot failure: the next registerHotkey call throws this error and clears it.
    std::optional<HotkeyError> failNextRegistration;

    void start() override { m_log.push_back(m_name + ".start"); }
    void stop() override { m_log.push_back(m_name + ".stop"); }
    void registerHotkey(const HotkeyID &id, const HotkeySpec &spec) override
    {
        // Logged before the failure check, so a refused attempt shows up in the log too.
        m_log.push_back(m_name + ".register " + id.rawValue() + " " + spec.settingsString());
        if (failNextRegistration) {
            auto error = *failNextRegistration;
            // Cleared before the throw, so that the registry's attempt to put the previous hotkey
            // back succeeds.
            failNextRegistration.reset();
            throw error;
        }
    }
    void unregister(const HotkeyID &id) override
    {
        m_log.push_back(m_name + ".unregister " + id.rawValue());
    }
    void unregisterAll() override { m_log.push_back(m_name + ".unregisterAll"); }
    bool canHandle(const HotkeySpec &spec) const override
    {
        // The two fakes split the specs between them: "flags" takes lone modifiers and "combo"
        // takes combinations, so exactly one of them fits any spec.
        return spec.isCombo() == m_handlesCombos;
    }

private:
    std::string m_name;
    bool m_handlesCombos;
    std::vector<std::string> &m_log;
};

const HotkeySpec kRightOption = HotkeySpec::modifierOnly(Key::RightOption);
// Key code 49 is space and 2 is the letter d, as the settings strings in the expected logs show.
const HotkeySpec kCtrlOptSpace =
    HotkeySpec::combo(49, {HotkeySpec::ModifierSet::control, HotkeySpec::ModifierSet::option});
const HotkeySpec kShiftCmdD =
    HotkeySpec::combo(2, {HotkeySpec::ModifierSet::shift, HotkeySpec::ModifierSet::command});

// Builds a registry over two recording backends, "flags" before "combo". That order is visible in
// the expected logs, because the registry calls its backends in the order given.
class HotkeyRegistryTest : public testing::Test {
protected:
    HotkeyRegistryTest()
    {
        auto flags = std::make_unique<RecordingBackend>("flags", false, log);
        auto combo = std::make_unique<RecordingBackend>("combo", true, log);
        // Taken before the move below hands ownership to the registry; valid as long as the
        // registry lives.
        comboBackend = combo.get();
        std::vector<std::unique_ptr<HotkeyBackend>> backends;
        backends.push_back(std::move(flags));
        backends.push_back(std::move(combo));
        registry.emplace(std::move(backends));
    }

    // Declared before the registry so that it is destroyed after the backends that write to it.
    std::vector<std::string> log;
    RecordingBackend *comboBackend = nullptr;
    std::optional<HotkeyRegistry> registry;
};

TEST_F(HotkeyRegistryTest, RegisterRemovesTheIdEverywhereThenUsesTheFirstCapableBackend)
{
    registry->registerHotkey(HotkeyID::dictation(), kRightOption);
    registry->registerHotkey(HotkeyID::dictation(), kCtrlOptSpace);

    // Each registration first sends unregister to both backends, then one register to the backend
    // that fits. The second one therefore takes the id away from "flags" before "combo" gets it,
    // and the old key cannot stay bound.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "flags.unregister dictation", "combo.unregister dictation",
                       "flags.register dictation RightOption", "flags.unregister dictation",
                       "combo.unregister dictation", "combo.register dictation ctrl+opt+space"}));
    EXPECT_EQ(registry->registeredSpec(HotkeyID::dictation()), kCtrlOptSpace);
}

// A failed registration must not leave the user without the hotkey they had.
TEST_F(HotkeyRegistryTest, FailedRegistrationRethrowsAndPutsThePreviousHotkeyBack)
{
    registry->registerHotkey(HotkeyID::dictation(), kCtrlOptSpace);
    // Drops the setup calls, so the log covers just the failing attempt and the recovery.
    log.clear();
    comboBackend->failNextRegistration = HotkeyError::comboAlreadyTaken("shift+cmd+d");

    try {
        registry->registerHotkey(HotkeyID::dictation(), kShiftCmdD);
        FAIL() << "registration succeeded";
    } catch (const HotkeyError &error) {
        EXPECT_EQ(error, HotkeyError::comboAlreadyTaken("shift+cmd+d"));
    }
    // The last call is the old spec again, following the refused shift+cmd+d attempt, and the
    // table must agree with the backend.
    EXPECT_EQ(log.back(), "combo.register dictation ctrl+opt+space");
    EXPECT_EQ(registry->registeredSpec(HotkeyID::dictation()), kCtrlOptSpace);
}

TEST_F(HotkeyRegistryTest, FailedFirstRegistrationLeavesTheIdUnregistered)
{
    comboBackend->failNextRegistration = HotkeyError::comboAlreadyTaken("shift+cmd+d");
    EXPECT_THROW(registry->registerHotkey(HotkeyID::dictation(), kShiftCmdD), HotkeyError);
    // With no earlier spec to restore, the refused attempt is the last call the backends see.
    EXPECT_EQ(log.back(), "combo.register dictation shift+cmd+d");
    EXPECT_EQ(registry->registeredSpec(HotkeyID::dictation()), std::nullopt);
}

// start is passed on only when the registry is not running, while stop is passed on each time. Two
// starts and two stops therefore give one start pair and two stop pairs, and the final start goes
// through again.
TEST_F(HotkeyRegistryTest, StartsOnceAndStopsEveryTime)
{
    registry->start();
    registry->start();
    registry->stop();
    registry->stop();
    registry->start();
    EXPECT_EQ(log,
              (std::vector<std::string>{"flags.start", "combo.start", "flags.stop", "combo.stop",
                                        "flags.stop", "combo.stop", "flags.start", "combo.start"}));
}

TEST_F(HotkeyRegistryTest, TableFollowsRegisterUnregisterAndSurvivesStop)
{
    registry->registerHotkey(HotkeyID::dictation(), kRightOption);
    registry->registerHotkey(HotkeyID::agent(), kCtrlOptSpace);
    registry->stop();
    registry->start();
    // Stopping does not clear the table, so the specs need not be registered again after a
    // restart.
    EXPECT_EQ(registry->registeredSpec(HotkeyID::dictation()), kRightOption);

    // Unregistering an unknown id must neither throw nor disturb the other entries.
    registry->unregister(HotkeyID("never-registered"));
    registry->unregister(HotkeyID::dictation());
    EXPECT_EQ(registry->registeredSpec(HotkeyID::dictation()), std::nullopt);
    EXPECT_EQ(registry->registeredSpec(HotkeyID::agent()), kCtrlOptSpace);

    registry->unregisterAll();
    EXPECT_EQ(registry->registeredSpec(HotkeyID::agent()), std::nullopt);
    // unregisterAll reaches the backends as a single call, not as one unregister per id.
    EXPECT_EQ(log.back(), "combo.unregisterAll");
}

TEST(HotkeyRegistry, WithoutACapableBackendThrowsAndTouchesNothing)
{
    auto monitor = std::make_shared<test::FakeFlagsMonitor::State>();
    // This constructor takes a flags monitor directly; the resulting registry has no backend for
    // combinations.
    HotkeyRegistry registry(std::make_unique<test::FakeFlagsMonitor>(monitor));
    registry.registerHotkey(HotkeyID::dictation(), kRightOption);

    // The check for a capable backend has to come before the removal of the old hotkey. The table
    // still shows RightOption afterwards, and the press below proves that the backend kept it too.
    EXPECT_THROW(registry.registerHotkey(HotkeyID::dictation(), kCtrlOptSpace), HotkeyError);
    EXPECT_EQ(registry.registeredSpec(HotkeyID::dictation()), kRightOption);

    registry.start();
    monitor->emit({test::down(Key::RightOption)});
    EXPECT_EQ(registry.events()->tryReceive(), HotkeyEvent::pressed(HotkeyID::dictation()));

    // With no backends at all, even a lone modifier is refused.
    HotkeyRegistry empty(std::vector<std::unique_ptr<HotkeyBackend>>{});
    EXPECT_THROW(empty.registerHotkey(HotkeyID::dictation(), kRightOption), HotkeyError);
}

TEST(HotkeyRegistry, StreamKeepsTheNewest64Events)
{
    auto monitor = std::make_shared<test::FakeFlagsMonitor::State>();
    HotkeyRegistry registry(std::make_unique<test::FakeFlagsMonitor>(monitor));
    registry.registerHotkey(HotkeyID::dictation(), kRightOption);
    registry.start();

    // 65 events alternate pressed/released; the first (a press) is the one dropped.
    for (int i = 0; i < 65; ++i) {
        // Even i is a press and odd i a release. Event 0 falls out of the 64-entry buffer, so the
        // oldest one left is i = 1, a release, and the newest is i = 64, a press.
        monitor->emit({i % 2 == 0 ? test::down(Key::RightOption) : test::up(Key::RightOption)});
    }
    std::vector<HotkeyEvent> received;
    // tryReceive returns nothing once the buffer is empty, which ends the loop.
    while (auto event = registry.events()->tryReceive()) {
        received.push_back(*event);
    }
    ASSERT_EQ(received.size(), 64u);
    EXPECT_EQ(received.front(), HotkeyEvent::released(HotkeyID::dictation()));
    EXPECT_EQ(received.back(), HotkeyEvent::pressed(HotkeyID::dictation()));
}

TEST(HotkeyRegistry, DestroyingTheRegistryEndsTheStreamAfterBufferedEvents)
{
    auto monitor = std::make_shared<test::FakeFlagsMonitor::State>();
    auto registry =
        std::make_unique<HotkeyRegistry>(std::make_unique<test::FakeFlagsMonitor>(monitor));
    // Fetched before the registry is destroyed; the test's own handle keeps the stream usable
    // afterwards.
    auto events = registry->events();
    registry->registerHotkey(HotkeyID::dictation(), kRightOption);
    registry->start();
    monitor->emit({test::down(Key::RightOption)});
    registry.reset();

    // The buffered press is still delivered after the registry is gone. The next receive returns
    // nothing instead of waiting, which is how a consumer learns that the stream has ended.
    EXPECT_EQ(events->receive(), HotkeyEvent::pressed(HotkeyID::dictation()));
    EXPECT_EQ(events->receive(), std::nullopt);
}

} // namespace
} // namespace sayvelo
