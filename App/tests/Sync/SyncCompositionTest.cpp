// Assembling the account backend when the kernel gives it fewer threads than it needs.
#include "Sync/SyncComposition.hpp"

#include "Deployment/DeploymentSettings.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/Database.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/ThreadLimit.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace sayvelo {
namespace {

// Runs in a process of its own whose user may start `threadsMore` threads: the auth client, its
// adapter and the engine's worker each need one, so whichever is refused leaves sync off, and
// once the limit has gone the same assembly succeeds.
int buildUnderAThreadLimit(int threadsMore)
{
    test::TempDir folder;
    Database database(folder.path() / "tolvane.sqlite");
    ManualClock clock;
    ManualMainQueue queue;
    ThreadPool pool(2);
    const auto settings = DeploymentSettings::fromJson(
        "{}", {{"SUPABASE_URL", "http://127.0.0.1:9"}, {"SUPABASE_ANON_KEY", "anon-key"}});
    const auto build = [&] {
        SyncComposition::Services services;
        services.http = std::make_shared<CurlHTTPClient>(clock);
        services.sessionStore = std::make_shared<InMemoryKeychainStore>();
        services.opener = [](const std::string &) {};
        return SyncComposition::build(database, settings, queue, clock, pool, services);
    };
    LogCapture log;
    {
        const test::ThreadLimit limit(threadsMore);
        if (!limit.holds()) {
            return 1;
        }
        if (build()) {
            return test::childFailed("built with fewer threads than it needs");
        }
    }
    if (!log.contains("sync disabled")) {
        return test::childFailed(log.joined());
    }
    return build() ? 0 : test::childFailed("no backend once the limit had gone");
}

// A refused thread used to throw out of the composition root's constructor and end the
// application at start.
TEST(SyncComposition, AThreadTheKernelRefusesLeavesSyncOffAndTheProcessAlive)
{
    const test::DeathTestsInFreshProcesses fresh;
    for (const int threadsMore : {0, 1, 2}) {
        SCOPED_TRACE(threadsMore);
        EXPECT_EXIT(std::exit(buildUnderAThreadLimit(threadsMore)), testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace sayvelo
