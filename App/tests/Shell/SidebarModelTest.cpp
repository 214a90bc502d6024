// The sidebar's content over its sources: session, cloud mode, sync status feed and updates.
#include "Shell/SidebarModel.hpp"

#include "ShellTestDoubles.hpp"

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <Support/AppVersion.hpp>
#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace sayvelo {
namespace {

// Drives a SidebarModel over in-memory sources and checks the text and flags it derives from them.
// Cloud mode reads and sync statuses arrive through the pool and the manual queue, so they reach
// the content only after a test drains the reads or runs the queue. Session and usage changes show
// straight after the call that makes them. A new update version waits for a refresh, and leaving
// the screen ends the status subscription. The last test runs in a child process because it limits
// the threads of the whole process.
AuthSession sessionFor(std::optional<std::string> email)
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", std::move(email), "token", "refresh",
                       Instant{std::chrono::seconds(1'800'000'000)});
}

class SidebarModelTest : public ::testing::Test {
protected:
    // The model must see later writes to these members, such as a new `updates.version`, so they
    // have to outlive it; a model local to the test body guarantees that. Without a feed the
    // status line stays "Offline".
    SidebarSources sources(SyncStatusFeed *feed = nullptr)
    {
        return SidebarSources{authState, cloud, updates, *settings, feed};
    }
    // Delivers the replies of reads already started. Until this runs, a read begun by `appeared`
    // leaves the content as it was.
    void drainReads() { test::drainReplies(pool, queue); }

    ManualMainQueue queue;
    ThreadPool pool{1};
    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    AuthState authState;
    UnconnectedCloudAccount cloud;
    test::FakeUpdates updates;
};

TEST_F(SidebarModelTest, StartsSignedOutOfflineInCloudMode)
{
    SidebarModel model(sources(), queue, pool);
    model.appeared();
    drainReads();
    const SidebarContent &content = model.content();
    EXPECT_EQ(content.initials, "");
    EXPECT_EQ(content.emailLine, "Sign in");
    EXPECT_EQ(content.statusLine, "Offline");
    // Cloud mode is on, there is no usage and no session: only that combination gives this chip
    // here.
    EXPECT_EQ(content.modeChip, "SIGN IN");
    EXPECT_TRUE(content.cloudMode);
    EXPECT_EQ(content.updateVersion, std::nullopt);
    EXPECT_EQ(content.appVersion, appShortVersion());
}

TEST_F(SidebarModelTest, FollowsTheSessionAndUsageAtOnceAndUpdatesOnRefresh)
{
    SidebarModel model(sources(), queue, pool);
    int changes = 0;
    model.addObserver([&] { ++changes; });

    authState.seed(sessionFor("john.smith@example.com"));
    EXPECT_EQ(model.content().initials, "JS");
    EXPECT_EQ(model.content().emailLine, "john.smith@example.com");
    EXPECT_EQ(model.content().modeChip, "FREE");
    // One seed changes the initials, the address and the chip together, yet observers are told
    // once.
    EXPECT_EQ(changes, 1);

    // Usage is heard at once through the cloud's own notification; updates on refresh.
    cloud.setUsage(CloudUsage{.plan = "pro", .creditBalance = 250});
    EXPECT_EQ(model.content().modeChip, "PRO");
    EXPECT_EQ(changes, 2);
    updates.version = "1.4.0";
    model.refresh();
    EXPECT_EQ(model.content().updateVersion, "1.4.0");
    EXPECT_EQ(changes, 3);
    // The version is still "1.4.0", so this refresh changes nothing and the count stays at 3.
    model.refresh();
    EXPECT_EQ(changes, 3);

    model.checkForUpdates();
    EXPECT_EQ(updates.checks, 1);

    // A session without an address reads as signed out in the block, signed in for the chip.
    cloud.setUsage(std::nullopt);
    authState.seed(sessionFor(std::nullopt));
    EXPECT_EQ(model.content().emailLine, "Sign in");
    EXPECT_EQ(model.content().initials, "");
    EXPECT_EQ(model.content().modeChip, "FREE");
}

TEST_F(SidebarModelTest, ReadsTheCloudModeEachTimeItAppears)
{
    settings->set(SettingKeys::cloudMode(), false);
    SidebarModel model(sources(), queue, pool);
    // The store already holds false, but construction does not read it: the content starts as true
    // until the first read is delivered.
    EXPECT_TRUE(model.content().cloudMode);
    model.appeared();
    drainReads();
    EXPECT_FALSE(model.content().cloudMode);
    EXPECT_EQ(model.content().modeChip, "BYOK");

    // Not watched while shown: a change shows after the next read.
    settings->set(SettingKeys::cloudMode(), true);
    // Draining here proves that the write started no read of its own, not merely that a reply is
    // still waiting.
    drainReads();
    EXPECT_FALSE(model.content().cloudMode);
    model.readCloudMode();
    drainReads();
    EXPECT_TRUE(model.content().cloudMode);
}

TEST_F(SidebarModelTest, StatusLineFollowsTheFeedWhileShown)
{
    test::ScriptedStatusFeed feed;
    SidebarModel model(sources(&feed), queue, pool);
    // Building the model opens no subscription; only appearing does, so a sidebar never shown
    // costs the feed nothing.
    EXPECT_EQ(feed.openSubscriptions(), 0);
    model.appeared();
    ASSERT_EQ(feed.openSubscriptions(), 1);

    feed.publish(SyncStatus::idle());
    ASSERT_TRUE(queue.runUntil([&] { return model.content().statusLine == "Synced"; }));
    feed.publish(SyncStatus::syncing(3));
    ASSERT_TRUE(queue.runUntil([&] { return model.content().statusLine == "Syncing 3\u2026"; }));
    feed.publish(SyncStatus::error("timeout"));
    ASSERT_TRUE(queue.runUntil([&] { return model.content().statusLine == "Sync issue"; }));

    // Leaving the screen ends the subscription; a status already queued is not applied.
    feed.publish(SyncStatus::idle());
    model.disappeared();
    EXPECT_EQ(feed.openSubscriptions(), 0);
    // Runs whatever was queued before the screen was left. If the idle status were still applied,
    // the line would read "Synced".
    queue.runUntilIdle();
    EXPECT_EQ(model.content().statusLine, "Sync issue");
}

TEST_F(SidebarModelTest, AStreamThatEndsKeepsTheLastStatus)
{
    // Sends one status and then closes with an error before the model reads anything, so the
    // status must survive the close and the error must not replace the line.
    class EndingFeed final : public SyncStatusFeed {
    public:
        std::shared_ptr<Channel<SyncStatus>> statusStream() override
        {
            auto stream = std::make_shared<Channel<SyncStatus>>();
            stream->send(SyncStatus::syncing(2));
            stream->close(std::make_exception_ptr(std::runtime_error("engine stopped")));
            return stream;
        }
    } feed;
    SidebarModel model(sources(&feed), queue, pool);
    model.appeared();
    ASSERT_TRUE(queue.runUntil([&] { return model.content().statusLine == "Syncing 2\u2026"; }));
    model.disappeared();
    EXPECT_EQ(model.content().statusLine, "Syncing 2\u2026");
}

// A refused reader used to throw out of `appeared`, called from a Qt slot, and end the
// application.
TEST_F(SidebarModelTest, AReaderTheKernelRefusesStillShowsTheStatusOfNow)
{
    // Runs in a process of its own.
    const auto child = [this]() -> int {
        class NowFeed final : public SyncStatusFeed {
        public:
            std::shared_ptr<Channel<SyncStatus>> statusStream() override
            {
                stream->send(SyncStatus::syncing(2));
                return stream;
            }
            // Kept as a member so the test can look at the same stream afterwards and see whether
            // the model closed it.
            const std::shared_ptr<Channel<SyncStatus>> stream =
                std::make_shared<Channel<SyncStatus>>();
        } feed;
        SidebarModel model(sources(&feed), queue, pool);
        {
            // The limit covers only `appeared`: the model is built before it and the queue runs
            // after it, so just the start of the reader is refused.
            const test::ThreadLimit limit(0);
            // Without an effective limit the reader would start normally and the test would prove
            // nothing, so the child reports failure.
            if (!limit.holds()) {
                return 1;
            }
            model.appeared();
        }
        if (!queue.runUntil([&] { return model.content().statusLine == "Syncing 2\u2026"; })) {
            return test::childFailed("the line shows " + model.content().statusLine);
        }
        return feed.stream->isClosed() ? 0 : test::childFailed("the subscription was kept");
    };
    const test::DeathTestsInFreshProcesses fresh;
    // The child's return value becomes its exit code, so each failed step above reaches the parent
    // as a code other than 0.
    EXPECT_EXIT(std::exit(child()), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sayvelo
