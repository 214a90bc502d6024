// The composition root: database fallback, start-up order, callbacks and the account loop.
#include "AppTestDoubles.hpp"

#include <App/AppEnvironment.hpp>
#include <Permissions/PermissionsCoordinator.hpp>
#include <Sync/AuthState.hpp>

#include <Core/ManualMainQueue.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/NoteRecord.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace sayvelo {
namespace {

using test::TestPlatform;

/// Private XDG folders, a manual main queue and a small pool for one environment.
class AppEnvironmentTest : public ::testing::Test {
protected:
    std::unique_ptr<AppEnvironment> makeEnvironment(TestPlatform &platform)
    {
        return std::make_unique<AppEnvironment>(queue, platform);
    }
    // Runs the start-up jobs to their end.
    void startUp(AppEnvironment &env)
    {
        env.runStartupJobs();
        ASSERT_TRUE(queue.runUntil([&] { return env.startupJobsFinished(); }));
    }

    /// Runs in a process of its own: the start-up runs while no thread may start, so the auth
    /// store's relay and the reader of its changes are refused; later tries start them once the
    /// limit has gone, and a sign-in then reaches the mirror.
    int accountChangesAfterRefusedThreads()
    {
        LogCapture capture;
        TestPlatform platform(true);
        auto env = makeEnvironment(platform);
        // The keyring's library starts its own threads with its first call and ends the process
        // when they are refused; they are not this test's.
        try {
            SecKeychainStore("ai.sayvelo.test").loadData("warm-up");
        } catch (const std::exception &) {
        }
        {
            const test::ThreadLimit limit(0);
            if (!limit.holds()) {
                return 1;
            }
            env->runStartupJobs();
            if (!queue.runUntil([&] { return env->startupJobsFinished(); })) {
                return test::childFailed("the start-up did not finish: " + capture.joined());
            }
        }
        if (!capture.contains("auth store start failed") ||
            !capture.contains("authChanges.reader failed")) {
            return test::childFailed("the kernel refused no thread: " + capture.joined());
        }
        platform.auth->changes()->send(AuthChange::signedIn(test::sessionFor("a")));
        const bool mirrored =
            queue.runUntil([&] { return env->authState().session().has_value(); });
        return mirrored ? 0 : test::childFailed("the sign-in never arrived: " + capture.joined());
    }

    test::TempDir folders;
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    ManualMainQueue queue;
};

std::vector<std::string> startupSteps(const LogCapture &capture)
{
    std::vector<std::string> steps;
    for (const auto &line : capture.lines()) {
        if (line.category == "AppEnvironment" && line.message.rfind("startup.", 0) == 0) {
            steps.push_back(line.message);
        }
    }
    return steps;
}

TEST_F(AppEnvironmentTest, StartupJobsRunInTheirOrderOnlyOnce)
{
    LogCapture capture;
    TestPlatform platform;
    auto env = makeEnvironment(platform);
    startUp(*env);
    env->runStartupJobs();
    queue.runUntilIdle();

    const std::vector<std::string> expected = {
        "startup.step job=crashReporting", "startup.step job=legacyImport",
        "startup.step job=dictation",      "startup.step job=semanticIndex",
        "startup.step job=cloudBootstrap", "startup.step job=normalizeIDs",
        "startup.step job=autoSyncTriggers", "startup.step job=accountSession",
        "startup.done"};
    EXPECT_EQ(startupSteps(capture), expected) << capture.joined();
    EXPECT_EQ(platform.crashReportingStarts, 1);
    EXPECT_EQ(platform.cloud->bootstraps, 1);
    EXPECT_FALSE(env->isDatabaseInMemory());
    EXPECT_TRUE(std::filesystem::exists(folders.path() / "data" / "sayvelo" / "tolvane.sqlite"));
}

// A job that throws (crash reporting over a damaged file of an earlier run, say) is logged and
// the sequence goes on: no job's failure ends the application or holds the rest back.
TEST_F(AppEnvironmentTest, AFailingStartupJobIsLoggedAndTheOthersStillRun)
{
    for (const char *failing : {"crashReporting", "cloudBootstrap"}) {
        SCOPED_TRACE(failing);
        LogCapture capture;
        TestPlatform platform;
        platform.crashReportingThrows = std::string_view(failing) == "crashReporting";
        auto env = makeEnvironment(platform);
        platform.cloud->bootstrapThrows = std::string_view(failing) == "cloudBootstrap";
        startUp(*env);

        const auto steps = startupSteps(capture);
        EXPECT_EQ(steps.size(), 10u) << capture.joined();
        EXPECT_EQ(steps.back(), "startup.done");
        EXPECT_TRUE(capture.contains(std::string("startup.failed job=") + failing))
            << capture.joined();
        EXPECT_EQ(platform.crashReportingStarts, 1);
        EXPECT_EQ(platform.cloud->bootstraps, 1);
    }
}

TEST_F(AppEnvironmentTest, UnopenableDatabaseFallsBackToMemoryWithOneErrorAndOneAlert)
{
    // A file where the data folder should be: no folder can be made there (also for root).
    folders.write("data", "not a folder");
    LogCapture capture;
    TestPlatform platform;
    auto env = makeEnvironment(platform);

    EXPECT_TRUE(env->isDatabaseInMemory());
    int errors = 0;
    for (const auto &line : capture.lines()) {
        if (line.level >= spdlog::level::err) {
            ++errors;
            EXPECT_EQ(line.message.rfind("falling back to in-memory database: ", 0), 0u)
                << line.message;
        }
    }
    EXPECT_EQ(errors, 1) << capture.joined();
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].kind, AppAlert::Kind::DictationsNotKept);
    EXPECT_NE(platform.alerts[0].message.find("will be gone when Sayvelo quits"), std::string::npos);

    // The run goes on: the stores work on the in-memory database.
    startUp(*env);
    env->transcriptionsStore().save({"t1", Instant{}, "hello", {}, 1.0, "test", {}, {}});
    EXPECT_EQ(env->transcriptionsStore().recent().size(), 1u);
}

TEST_F(AppEnvironmentTest, CreditsLowerTheShownBalanceAndRefreshUsageWhileSignedIn)
{
    struct Case {
        const char *name;
        int credits;
        std::optional<std::int64_t> balance; // none: no usage loaded
        bool signedIn;
        std::optional<std::int64_t> expectedBalance;
        int expectedRefreshes;
    };
    const Case cases[] = {
        {"zero", 0, 100, true, 100, 1},
        {"negative", -5, 100, true, 100, 1},
        {"some", 30, 100, true, 70, 1},
        {"above the balance", 130, 100, true, 0, 1},
        {"no usage", 30, std::nullopt, true, std::nullopt, 1},
        {"signed out", 30, 100, false, 70, 0},
        {"no usage, signed out", 30, std::nullopt, false, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        TestPlatform platform;
        auto env = makeEnvironment(platform);
        if (c.balance) {
            platform.cloud->setUsage(CloudUsage{.plan = "pro", .creditBalance = *c.balance});
        }
        if (c.signedIn) {
            env->authState().seed(test::sessionFor("u1"));
        }
        env->handleCloudRequestCompleted(c.credits);
        queue.runUntilIdle();

        const auto &usage = platform.cloud->usage();
        EXPECT_EQ(usage ? std::optional(usage->creditBalance) : std::nullopt, c.expectedBalance)
            << c.name;
        if (usage) {
            EXPECT_EQ(usage->plan, "pro") << c.name;
        }
        EXPECT_EQ(int(platform.cloud->refreshedUsers.size()), c.expectedRefreshes) << c.name;
    }
}

TEST_F(AppEnvironmentTest, EachActivationRaisesThePermissionsTickByOne)
{
    TestPlatform platform;
    auto env = makeEnvironment(platform);
    const int before = env->permissions().tick();
    for (int i = 0; i < 3; ++i) {
        env->applicationDidBecomeActive();
    }
    EXPECT_EQ(env->permissions().tick(), before + 3);
}

TEST_F(AppEnvironmentTest, BackendNotConfiguredLeavesAccountServicesAbsent)
{
    TestPlatform platform;
    auto env = makeEnvironment(platform);
    EXPECT_EQ(env->authStore(), nullptr);
    EXPECT_EQ(env->syncEngine(), nullptr);
    EXPECT_EQ(env->supabaseURL(), std::nullopt);
    startUp(*env);
    EXPECT_EQ(env->authState().session(), std::nullopt);
}

TEST_F(AppEnvironmentTest, StoredSessionIsShownAndBoundOnceBeforeAnyChange)
{
    TestPlatform platform(true, test::sessionFor("stored"));
    auto env = makeEnvironment(platform);
    startUp(*env);

    ASSERT_TRUE(env->authState().session());
    EXPECT_EQ(env->authState().session()->userID, "stored");
    EXPECT_EQ(platform.sync->boundUsers, std::vector<std::string>{"stored"});
    EXPECT_TRUE(platform.cloud->boundUsers.empty());
}

TEST_F(AppEnvironmentTest, AccountChangesDriveTheMirrorSyncAndCloudInOrder)
{
    LogCapture capture;
    TestPlatform platform(true);
    auto env = makeEnvironment(platform);
    startUp(*env);
    EXPECT_EQ(env->authState().session(), std::nullopt);
    EXPECT_TRUE(platform.sync->boundUsers.empty());

    auto &changes = *platform.auth->changes();
    changes.send(AuthChange::signedIn(test::sessionFor("a")));
    changes.send(AuthChange::tokenRefreshed(test::sessionFor("a")));
    ASSERT_TRUE(queue.runUntil([&] { return platform.cloud->refreshedUsers.size() == 1; }));
    EXPECT_EQ(platform.cloud->boundUsers, std::vector<std::string>{"a"});
    EXPECT_EQ(platform.sync->boundUsers, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(env->authState().session()->userID, "a");

    platform.cloud->setUsage(CloudUsage{.plan = "free", .creditBalance = 10});
    platform.cloud->setLastError("boom");
    changes.send(AuthChange::signedOut());
    ASSERT_TRUE(queue.runUntil([&] { return platform.sync->clears == 1; }));
    EXPECT_EQ(env->authState().session(), std::nullopt);
    EXPECT_EQ(platform.cloud->usage(), std::nullopt);
    EXPECT_EQ(platform.cloud->lastError(), std::nullopt);

    // Logged by case name only: no token of the sessions.
    EXPECT_TRUE(capture.contains("authState apply change=signedIn"));
    EXPECT_TRUE(capture.contains("authState apply change=tokenRefreshed"));
    EXPECT_FALSE(capture.contains("access-a")) << capture.joined();
}

// A refused reader used to throw out of a main-queue task and end the application at start, and
// a refused relay was never started again, so no change of the account ever arrived.
TEST_F(AppEnvironmentTest, AccountThreadsTheKernelRefusesAreStartedAgainLater)
{
    const test::DeathTestsInFreshProcesses fresh;
    EXPECT_EXIT(std::exit(accountChangesAfterRefusedThreads()), testing::ExitedWithCode(0), "");
}

TEST_F(AppEnvironmentTest, LocalWritesEachAskForADebouncedFlush)
{
    TestPlatform platform(true);
    auto env = makeEnvironment(platform);
    startUp(*env);
    ASSERT_EQ(platform.sync->flushes, 0);

    for (int i = 0; i < 10; ++i) {
        NoteRecord note;
        note.id = "note-" + std::to_string(i);
        note.title = "Note";
        env->notesStore().save(note);
    }
    env->transcriptionsStore().save({"t1", Instant{}, "hello", {}, 1.0, "test", {}, {}});
    EXPECT_EQ(platform.sync->flushes, 11);
    EXPECT_EQ(platform.sync->lastDebounceMs, 500);
}

} // namespace
} // namespace sayvelo
