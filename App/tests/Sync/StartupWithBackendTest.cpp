// The start-up jobs of an application whose backend is configured: a kept session is restored,
// mirrored and bound before the change loop starts.
#include "FakeSupabase.hpp"

#include <App/AppEnvironment.hpp>
#include <App/AppPlatform.hpp>
#include <Sync/AuthState.hpp>
#include <Sync/SyncComposition.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Deployment/DeploymentSettings.hpp>
#include <HotkeyKit/FlagsMonitor.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SyncKit/GoTrueClient.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>
#include <TestSupport/RealClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Lower-case on purpose: the test expects the session to hold the same id in upper case, while the
// fake compares the two without regard to case.
constexpr const char *kAdaID = "6f1c2a4e-bb00-4c00-8a00-00000000000a";

// Ignores its callback, so the hotkey registry gets no key transitions and needs no display.
class SilentFlagsMonitor final : public FlagsMonitor {
public:
    void start(TransitionsCallback) override {}
    void stop() override {}
};

/// The application's own platform, with the backend built by the real composition against the
/// local backend and no X11 hotkeys.
class ConfiguredPlatform final : public AppPlatform {
public:
    // Claims its own realtime endpoint at construction, before the application asks for its
    // backend. `backend` and `clock` are kept by reference and must outlive the platform.
    ConfiguredPlatform(test::FakeSupabase &backend, ManualClock &clock,
                       std::shared_ptr<InMemoryKeychainStore> keychain)
        : m_backend(backend), m_clock(clock), m_keychain(std::move(keychain)),
          m_endpoint(backend.addRealtimeEndpoint())
    {
    }

    std::unique_ptr<HotkeyRegistry> makeHotkeyRegistry() override
    {
        return std::make_unique<HotkeyRegistry>(std::make_unique<SilentFlagsMonitor>());
    }
    // Does nothing, but the start-up still logs its crashReporting step, which the test expects
    // first.
    void startCrashReporting(MainQueue &) override {}

    // Leaves the application's own clock unused and passes `m_clock`, the one the fake's auth was
    // built with, so that client and server read the same time. The HTTP client gets the real
    // clock, as its requests go over actual sockets. When the composition yields nothing the
    // application runs without an account, which the test catches at its first assertions.
    std::optional<AccountBackend> buildAccountBackend(Database &database, MainQueue &mainQueue,
                                                      Clock &) override
    {
        auto services =
            m_backend.servicesFor(m_endpoint, std::make_shared<CurlHTTPClient>(test::realClock()), m_keychain);
        auto built = SyncComposition::build(database, m_backend.deploymentSettings(), mainQueue,
                                            m_clock, m_pool, services);
        if (!built) {
            return std::nullopt;
        }
        return AccountBackend{std::move(built->authStore), std::move(built->syncEngine),
                              std::move(built->supabaseURL)};
    }

    std::size_t endpoint() const { return m_endpoint; }

private:
    test::FakeSupabase &m_backend;
    ManualClock &m_clock;
    // Lent to the composition by reference, so the platform must outlive the AppEnvironment that
    // holds the built backend. The test declares the platform first for that reason.
    ThreadPool m_pool{2};
    std::shared_ptr<InMemoryKeychainStore> m_keychain;
    std::size_t m_endpoint;
};

TEST(StartupWithBackend, AKeptSessionIsRestoredMirroredAndBoundInOrder)
{
    // The XDG folders point into a temporary directory, so the run neither reads nor alters the
    // user's own data. The directory is declared before the variables and so outlives them.
    test::TempDir folders;
    test::ScopedEnv data("XDG_DATA_HOME", (folders.path() / "data").c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (folders.path() / "config").c_str());
    ManualClock clock;
    test::FakeSupabase backend(clock);
    backend.auth().addAccount("ada@example.com", "pw", kAdaID);
    auto keychain = std::make_shared<InMemoryKeychainStore>();
    {
        // An earlier run signed in and kept its session.
        CurlHTTPClient http{test::realClock()};
        // Writes the session into `keychain`, which the platform later hands to the application.
        // Client and connection end with this block, so the stored session is all that carries
        // over.
        GoTrueClient earlier(http, backend.baseURL(), "anon-key", keychain.get(), clock, {});
        earlier.signInWithPassword("ada@example.com", "pw");
    }

    // Capture starts before the application is built, so its first lines are included.
    LogCapture capture;
    ManualMainQueue queue;
    ConfiguredPlatform platform(backend, clock, keychain);
    AppEnvironment env(queue, platform);
    ASSERT_NE(env.authStore(), nullptr);
    ASSERT_NE(env.syncEngine(), nullptr);
    EXPECT_EQ(env.supabaseURL(), backend.baseURL());

    env.runStartupJobs();
    // Runs queued main-thread work here until the jobs report their end. Without this, steps that
    // come back through the main queue would not proceed.
    ASSERT_TRUE(queue.runUntil([&] { return env.startupJobsFinished(); }));

    std::vector<std::string> steps;
    // Keeps just the start-up lines, so other log output can't disturb the comparison below.
    for (const auto &line : capture.lines()) {
        if (line.category == "AppEnvironment" && line.message.rfind("startup.", 0) == 0) {
            steps.push_back(line.message);
        }
    }
    // Comparing whole lists checks order and number at once: a step that is skipped, repeated or
    // moved fails. The account session comes last of the eight jobs, after ids are normalised and
    // the sync triggers are set up.
    const std::vector<std::string> expected = {
        "startup.step job=crashReporting", "startup.step job=legacyImport",
        "startup.step job=dictation",      "startup.step job=semanticIndex",
        "startup.step job=cloudBootstrap", "startup.step job=normalizeIDs",
        "startup.step job=autoSyncTriggers", "startup.step job=accountSession",
        "startup.done"};
    EXPECT_EQ(steps, expected) << capture.joined();
    // Must stop the test on failure, since the lines below dereference the session.
    ASSERT_TRUE(env.authState().session());
    EXPECT_EQ(env.authState().session()->userID, "6F1C2A4E-BB00-4C00-8A00-00000000000A");
    // The account session job bound the engine before it finished: its channels are open.
    EXPECT_EQ(backend.listeners(platform.endpoint()).size(), 3u);
    // The refresh token is a credential, so it must not appear in any captured log line.
    EXPECT_FALSE(capture.contains(*env.authState().session()->refreshToken));
}

} // namespace
} // namespace sayvelo
