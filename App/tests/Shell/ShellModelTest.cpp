// A main window's state: selection with the takeover's Back, its tab, the sidebar and sheets.
#include "Shell/ShellModel.hpp"

#include "ShellTestDoubles.hpp"

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

using S = SidebarSection;

// Checks the shell's state without any widget: a model is made, moved through sections and sheets,
// and asked what it now holds or told its observers. Selections take effect at once, but whether
// to present onboarding depends on a setting read on the pool, so those tests drain the queue
// before looking. Each test builds its models from the fixture's queue, pool and in-memory
// settings, and navigation targets are collected in `recorded`.
class ShellModelTest : public ::testing::Test {
protected:
    ShellModel makeModel()
    {
        // Returned as a temporary, so it is constructed directly in the caller's variable and need
        // not be movable.
        return ShellModel(queue, pool, *settings,
                          [this](const NavigationTarget &target) { recorded.push_back(target); });
    }

    void drainReads() { test::drainReplies(pool, queue); }

    ManualMainQueue queue;
    ThreadPool pool{1};
    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    std::vector<NavigationTarget> recorded;
};

TEST_F(ShellModelTest, BackReturnsToTheLastWorkspaceSectionWithTheTabEachTakeoverOpens)
{
    struct Case {
        const char *name;
        std::vector<S> path;
        SettingsTakeoverTab tab;
        // Where Back must lead: the last section on the path that is not Settings or Account, or
        // Home if the path has none.
        S afterBack;
    };
    const Case cases[] = {
        {"Home, Chat, Settings", {S::Chat, S::Settings}, SettingsTakeoverTab::General, S::Chat},
        {"Chat, Settings, Account",
         {S::Chat, S::Settings, S::Account},
         SettingsTakeoverTab::Account,
         S::Chat},
        {"Chat, Account, Settings",
         {S::Chat, S::Account, S::Settings},
         SettingsTakeoverTab::General,
         S::Chat},
        {"Account straight from launch", {S::Account}, SettingsTakeoverTab::Account, S::Home},
        {"Notes, Models, Settings",
         {S::Notes, S::Models, S::Settings},
         SettingsTakeoverTab::General,
         S::Models},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case starts at Home, so no path inherits the previous one's
        // history.
        ShellModel model = makeModel();
        EXPECT_EQ(model.selection(), S::Home);
        for (S section : c.path) {
            model.select(section);
        }
        EXPECT_TRUE(model.isSettingsTakeover());
        EXPECT_EQ(model.takeoverTab(), c.tab);
        model.goBack();
        EXPECT_EQ(model.selection(), c.afterBack);
        EXPECT_FALSE(model.isSettingsTakeover());
        // Leaving a takeover section does not count as a previous section. For Chat, Settings,
        // Account it stays Chat, even after Back.
        EXPECT_EQ(model.previousSection(), c.afterBack);
    }
}

TEST_F(ShellModelTest, ObserversHearOnlyRealChanges)
{
    ShellModel model = makeModel();
    std::vector<ShellModel::Change> heard;
    const auto id = model.addObserver([&](ShellModel::Change change) { heard.push_back(change); });
    // Home is already selected and neither sheet is open, so all three calls change nothing and
    // must stay silent.
    model.select(S::Home);
    model.dismissSearch();
    model.dismissOnboarding();
    EXPECT_TRUE(heard.empty());
    model.select(S::Chat);
    model.toggleSidebar();
    EXPECT_EQ(heard,
              (std::vector{ShellModel::Change::Selection, ShellModel::Change::SidebarCollapsed}));
    model.removeObserver(id);
    model.select(S::Home);
    // The selection does change here, but the removed observer no longer hears it, so the count
    // stays at two.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ShellModelTest, SearchOpensOnlyWhileTheExpandedSidebarShows)
{
    ShellModel model = makeModel();
    // The result tells the caller whether the search was opened; it is false when the sidebar is
    // collapsed or replaced by the takeover.
    EXPECT_TRUE(model.presentSearch());
    EXPECT_TRUE(model.isSearchPresented());
    model.dismissSearch();

    model.toggleSidebar();
    EXPECT_FALSE(model.presentSearch());
    EXPECT_FALSE(model.isSearchPresented());
    // Expanded again, so that the next refusal can come only from the takeover.
    model.toggleSidebar();

    model.select(S::Settings);
    EXPECT_FALSE(model.presentSearch());
    EXPECT_FALSE(model.isSearchPresented());
}

TEST_F(ShellModelTest, NavigationShowsHomeForADictationAndNotesForANoteThenRecordsIt)
{
    ShellModel model = makeModel();
    model.select(S::Chat);
    model.presentSearch();
    std::vector<S> selectionWhenRecorded;
    const NavigationTarget note{NavigationTarget::Kind::Note,
                                "0f8fad5b-d9cb-469f-a165-70867728950e"};
    const NavigationTarget dictation{NavigationTarget::Kind::Transcription,
                                     "7c9e6679-7425-40de-944b-e07fc1f90ae7"};

    model.handleNavigate(note);
    EXPECT_EQ(model.selection(), S::Notes);
    model.handleNavigate(dictation);
    EXPECT_EQ(model.selection(), S::Home);
    EXPECT_EQ(recorded, (std::vector{note, dictation}));
    // Notes was the section left when the dictation led to Home, so navigation keeps the history
    // just as `select` does.
    EXPECT_EQ(model.previousSection(), S::Notes);
}

TEST_F(ShellModelTest, OnboardingIsPresentedOnceUntilCompleted)
{
    {
        ShellModel model = makeModel();
        int heard = 0;
        model.addObserver([&](ShellModel::Change change) {
            heard += change == ShellModel::Change::Onboarding ? 1 : 0;
        });
        model.maybePresentOnboarding();
        // The second call comes before the first one's read has been answered, and the two
        // together must still present only once.
        model.maybePresentOnboarding();
        drainReads();
        EXPECT_TRUE(model.isOnboardingPresented());
        EXPECT_EQ(heard, 1);
        model.dismissOnboarding();
        EXPECT_FALSE(model.isOnboardingPresented());
    }

    // The setting is stored before the new model asks, so the reply finds onboarding done.
    settings->set(SettingKeys::onboardingCompleted(), true);
    ShellModel model = makeModel();
    model.maybePresentOnboarding();
    drainReads();
    EXPECT_FALSE(model.isOnboardingPresented());
}

} // namespace
} // namespace sayvelo
