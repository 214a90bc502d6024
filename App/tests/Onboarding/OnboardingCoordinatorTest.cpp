// The wizard's two step lists, its moves and the completion flag it stores.
#include <Onboarding/OnboardingCoordinator.hpp>

#include "OnboardingFixture.hpp"

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace sayvelo {
namespace {

using Step = OnboardingCoordinator::Step;

class OnboardingCoordinatorTest : public testing::Test {
protected:
    // Reads through a second store opened on the same file, so it tells what has been written
    // there rather than what the fixture's own store holds in memory.
    bool storedFlag() const { return fixture.reopen()->get(SettingKeys::onboardingCompleted()); }

    test::OnboardingFixture fixture;
};

TEST_F(OnboardingCoordinatorTest, MovesFollowTheRunsStepList)
{
    struct Case {
        const char *name;
        bool account;
        // Runs on a freshly built coordinator, before the step and index are compared.
        std::function<void(OnboardingCoordinator &)> moves;
        Step expected;
        std::ptrdiff_t index;
    };
    const auto advanceTimes = [](int times) {
        // times is captured by value because the returned function runs long after the outer call
        // has ended.
        return [times](OnboardingCoordinator &c) {
            for (int i = 0; i < times; ++i) {
                c.advance();
            }
        };
    };
    // Without an account the list has six steps, with TestDrive at 4 and Done at 5, so nine
    // advances spend four of them standing on Done. With an account, Auth and VerifyEmail take 1
    // and 2, which moves Speech from 2 to 4 and Hotkey from 3 to 5.
    const Case cases[] = {
        {"starts on welcome", false, [](auto &) {}, Step::Welcome, 0},
        {"back on welcome stays", false, [](auto &c) { c.back(); }, Step::Welcome, 0},
        {"speech comes before hotkey", false, advanceTimes(2), Step::Speech, 2},
        {"then hotkey", false, advanceTimes(3), Step::Hotkey, 3},
        {"advance past done stays", false, advanceTimes(9), Step::Done, 5},
        {"jump to a missing step changes nothing", false,
         [](auto &c) {
             c.advance();
             // Neither target is in the list of a run without an account, so both jumps must leave
             // the coordinator on the step the advance reached.
             c.jump(Step::Auth);
             c.jump(Step::VerifyEmail);
         },
         Step::Permissions, 1},
        {"jump then back", false,
         [](auto &c) {
             c.jump(Step::TestDrive);
             // Back follows the list, not the visited steps: from TestDrive at 4 it lands on
             // Hotkey at 3, though the jump came from Welcome.
             c.back();
         },
         Step::Hotkey, 3},
        {"with account: auth second", true, advanceTimes(1), Step::Auth, 1},
        {"with account: speech fifth", true, advanceTimes(4), Step::Speech, 4},
        {"with account: hotkey sixth", true, advanceTimes(5), Step::Hotkey, 5},
        {"with account: jump to verification", true, [](auto &c) { c.jump(Step::VerifyEmail); },
         Step::VerifyEmail, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One coordinator per case, so each set of moves begins on Welcome; the settings and the
        // worker are shared by all cases.
        OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, c.account);
        c.moves(coordinator);
        EXPECT_EQ(coordinator.flow().current(), c.expected);
        EXPECT_EQ(coordinator.flow().currentIndex(), c.index);
        EXPECT_EQ(coordinator.flow().steps().size(), c.account ? 8U : 6U);
        EXPECT_EQ(coordinator.flow().steps().back(), Step::Done);
    }
}

TEST_F(OnboardingCoordinatorTest, EveryMoveIsAnnouncedAndDoneIsAnnouncedBeforeTheFlagIsStored)
{
    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    std::vector<Step> heard;
    // The callback asks the flow for its step, so the list also shows that the step has already
    // changed when the announcement comes.
    coordinator.setOnChanged([&] { heard.push_back(coordinator.flow().current()); });
    coordinator.advance();
    coordinator.back();
    coordinator.jump(Step::TestDrive);
    EXPECT_EQ(heard, (std::vector{Step::Permissions, Step::Welcome, Step::TestDrive}));

    // Starts as true so that a callback that never runs fails the check too.
    bool storedWhenAnnounced = true;
    coordinator.setOnChanged([&] { storedWhenAnnounced = storedFlag(); });
    // The jump left the wizard on TestDrive, so this one advance enters Done.
    coordinator.advance();
    EXPECT_FALSE(storedWhenAnnounced);
    // Waits for the worker and runs its replies; before that the flag need not have reached the
    // file.
    fixture.settle();
    EXPECT_TRUE(storedFlag());
}

TEST_F(OnboardingCoordinatorTest, OnlyAnAdvanceOntoDoneStoresTheFlagAndItIsWrittenAgainOnDone)
{
    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    // Four advances lead from Welcome to TestDrive, one short of Done.
    for (int i = 0; i < 4; ++i) {
        coordinator.advance();
    }
    coordinator.jump(Step::Done); // a jump never records completion
    // Leaves Done for TestDrive again, so that the advance below really enters Done.
    coordinator.back();
    // Settling before a check for false matters: a write still waiting in the worker would
    // otherwise go unnoticed.
    fixture.settle();
    EXPECT_FALSE(storedFlag());

    coordinator.advance();
    fixture.settle();
    EXPECT_TRUE(storedFlag());

    // Cleared behind the wizard's back, the flag is written again by another advance on done.
    fixture.settings->set(SettingKeys::onboardingCompleted(), false);
    coordinator.advance();
    fixture.settle();
    EXPECT_EQ(coordinator.flow().current(), Step::Done);
    EXPECT_TRUE(storedFlag());
}

TEST_F(OnboardingCoordinatorTest, AFailingSettingsStoreStillReachesDoneAndLeavesTheFlagFalse)
{
    // The settings file's place is taken by a folder: every write fails.
    std::filesystem::create_directories(fixture.folder.file("broken") / "settings.json");
    // A store of its own, separate from the fixture's, whose settings file stays writable.
    SettingsStore broken(std::make_unique<SystemDefaultsStore>(
                             fixture.folder.file("broken") / "settings.json"),
                         std::make_unique<InMemoryKeychainStore>());
    OnboardingCoordinator coordinator(broken, fixture.worker, false);
    int announced = 0;
    coordinator.setOnChanged([&] { ++announced; });
    // Five advances are exactly the way from Welcome at 0 to Done at 5.
    for (int i = 0; i < 5; ++i) {
        coordinator.advance();
    }
    fixture.settle();
    EXPECT_EQ(coordinator.flow().current(), Step::Done);
    // One announcement for each move; the failed write adds none.
    EXPECT_EQ(announced, 5);
    // Asks the broken store itself, since storedFlag looks at the fixture's file. The value must
    // not linger as true in memory after its write failed.
    EXPECT_FALSE(broken.get(SettingKeys::onboardingCompleted()));
}

TEST_F(OnboardingCoordinatorTest, EachCoordinatorHasItsOwnIdentity)
{
    OnboardingCoordinator first(*fixture.settings, fixture.worker, false);
    OnboardingCoordinator second(*fixture.settings, fixture.worker, false);
    // Both were built from the same arguments and are alive together, so the ids cannot come from
    // the settings or the worker.
    EXPECT_NE(first.id(), second.id());
    // The complete list holds eight steps even though the runs above, without an account, use six.
    EXPECT_EQ(OnboardingCoordinator::allSteps().size(), 8U);
}

} // namespace
} // namespace sayvelo
