// The start-up jobs with the real cloud client while the cloud's network hangs.
#include "Cloud/CloudService.hpp"

#include <App/AppEnvironment.hpp>

#include <Core/ManualMainQueue.hpp>
#include <HotkeyKit/FlagsMonitor.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <Core/ThreadPool.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

/// Modifier keys that never change: the start-up's dictation start grabs nothing.
class SilentFlagsMonitor final : public FlagsMonitor {
public:
    void start(TransitionsCallback) override {}
    void stop() override {}
};

/// The default platform with the cloud client pointed at a local server and no key grabs.
class LocalCloudPlatform final : public AppPlatform {
public:
    explicit LocalCloudPlatform(std::string baseURL, ThreadPool &pool)
        : m_baseURL(std::move(baseURL)), m_pool(pool)
    {
    }
    std::unique_ptr<CloudAccount> makeCloud(SettingsStore &settings, MainQueue &mainQueue, Clock &) override
    {
        return std::make_unique<CloudService>(settings, std::make_unique<CurlHTTPClient>(test::realClock()),
                                              m_baseURL, mainQueue, m_pool);
    }
    std::unique_ptr<HotkeyRegistry> makeHotkeyRegistry() override
    {
        return std::make_unique<HotkeyRegistry>(std::make_unique<SilentFlagsMonitor>());
    }
    void startCrashReporting(MainQueue &) override {}

private:
    std::string m_baseURL;
    ThreadPool &m_pool;
};

TEST(CloudStartup, AHungRegistrationDoesNotHoldTheLaterStartupJobs)
{
    test::TempDir folders;
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    test::TestHttpServer server;
    test::ScriptedResponse hung;
    hung.stall = true;
    server.enqueue(hung);
    ManualMainQueue queue;
    ThreadPool pool{2};
    LocalCloudPlatform platform(server.baseUrl(), pool);
    {
        AppEnvironment env(queue, platform);
        env.runStartupJobs();
        ASSERT_TRUE(queue.runUntil([&] { return env.startupJobsFinished(); }));
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_EQ(server.requests()[0].path, "/device/register");
        EXPECT_EQ(env.cloud().lastError(), std::nullopt);
    }
    // Leaving the scope cancelled the request still in flight instead of waiting it out.
    server.stop();
}

} // namespace
} // namespace sayvelo
