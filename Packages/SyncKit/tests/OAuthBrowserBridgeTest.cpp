// The browser sign-in's wait: delivery, payload rules, time-out, replacement, and the opener.
#include "SyncKit/OAuthBrowserBridge.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <ProcessHostKit/MockProcessRunner.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace sayvelo {
namespace {

using namespace std::chrono;

// Drives a blocking browser sign-in from both sides: open() waits on a worker thread while the
// test delivers callbacks or moves the clock. The opener just counts calls, and that count tells
// openInBackground() when the page was opened. A wait ends with a callback, a time-out or a newer
// sign-in, and each test reads the outcome from the future. Futures from std::async block when
// destroyed, so every wait a test starts must be brought to an end.
class OAuthBrowserBridgeTest : public testing::Test {
protected:
    /// Starts a wait on a worker thread and returns once the page has been opened.
    std::future<std::string> openInBackground(seconds limit = seconds(300))
    {
        // Read before the worker starts; taken later, it could already include this call, and the
        // check below would then wait for an opening that never comes.
        const auto opened = m_opened.load();
        auto wait = std::async(std::launch::async,
                               [this, limit] { return m_bridge.open(kPage, limit); });
        // Tests deliver as soon as this returns, so they rely on the bridge having its wait in
        // place before it calls the opener.
        EXPECT_TRUE(test::eventually([&] { return m_opened.load() > opened; }));
        return wait;
    }

    static constexpr const char *kPage = "https://auth.example.com/authorize?provider=google";
    ManualClock m_clock;
    std::atomic<int> m_opened{0};
    // Declared last because it uses the clock and the counter, which must be built before it and
    // destroyed after it.
    OAuthBrowserBridge m_bridge{[this](const std::string &) { ++m_opened; }, m_clock};
};

TEST_F(OAuthBrowserBridgeTest, ACodeCallbackEndsTheWaitWithTheWholeAddress)
{
    LogCapture logs;
    auto wait = openInBackground();
    const std::string callback = "sayvelo://auth/cb?code=secret-code&state=x#frag";

    m_bridge.deliver(callback);

    EXPECT_EQ(wait.get(), callback);
    // The log line shows the address without query and fragment. "#frag" is no auth payload, hence
    // the false at the end.
    EXPECT_TRUE(logs.contains(
        "deliver URL=sayvelo://auth/cb hasAuthPayload=true fragmentHasPayload=false"));
    EXPECT_FALSE(logs.contains("secret-code"));
}

TEST_F(OAuthBrowserBridgeTest, OnlyCallbacksWithAnAuthPayloadCount)
{
    struct Case {
        const char *url;
        bool counts;
    };
    // Names must match exactly, in case and underscore. A bare name without a value counts, and so
    // does a name in the fragment, even when it is not the first one there.
    const std::vector<Case> cases = {
        {"sayvelo://auth/cb?Code=1", false},
        {"sayvelo://auth/cb?access-token=1", false},
        {"sayvelo://auth/cb", false},
        {"sayvelo://auth/cb?code", true},
        {"sayvelo://auth/cb?error=access_denied", true},
        {"sayvelo://auth/cb?access_token=t", true},
        {"sayvelo://auth/cb#access_token=t", true},
        {"sayvelo://auth/cb#state=1&oauth_error=x", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        auto wait = openInBackground();
        m_bridge.deliver(c.url);
        if (c.counts) {
            EXPECT_EQ(wait.get(), c.url);
        } else {
            // Still waiting after a callback that does not count. The delivery that follows proves
            // the wait was left intact, and it ends the worker.
            EXPECT_EQ(wait.wait_for(milliseconds(50)), std::future_status::timeout);
            m_bridge.deliver("sayvelo://auth/cb?code=end");
            EXPECT_EQ(wait.get(), "sayvelo://auth/cb?code=end");
        }
    }
}

TEST_F(OAuthBrowserBridgeTest, ACallbackWithNothingWaitingIsDroppedNotKept)
{
    LogCapture logs;
    m_bridge.deliver("sayvelo://auth/cb?code=early");
    EXPECT_TRUE(logs.contains("deliver: no pending continuation"));

    auto wait = openInBackground();
    // Had the early callback been kept, this wait would have ended at once with it.
    EXPECT_EQ(wait.wait_for(milliseconds(50)), std::future_status::timeout);
    m_bridge.deliver("sayvelo://auth/cb?code=later");
    EXPECT_EQ(wait.get(), "sayvelo://auth/cb?code=later");
}

TEST_F(OAuthBrowserBridgeTest, TheLimitEndsTheWaitAndALateCallbackFindsNothing)
{
    auto wait = openInBackground(seconds(300));
    // One second short of the limit the wait goes on; at exactly 300 it ends.
    m_clock.advance(seconds(299));
    EXPECT_EQ(wait.wait_for(milliseconds(20)), std::future_status::timeout);
    m_clock.advance(seconds(1));
    EXPECT_THROW(wait.get(), OAuthBridgeError);

    LogCapture logs;
    m_bridge.deliver("sayvelo://auth/cb?code=late");
    EXPECT_TRUE(logs.contains("deliver: no pending continuation"));
}

TEST_F(OAuthBrowserBridgeTest, ANewerSignInReplacesTheWaitingOne)
{
    auto first = openInBackground();
    auto second = openInBackground();
    // Being replaced has its own exception type, so a caller can tell it from the time-out.
    EXPECT_THROW(first.get(), OAuthBridgeCancelled);

    m_bridge.deliver("sayvelo://auth/cb?code=2");
    EXPECT_EQ(second.get(), "sayvelo://auth/cb?code=2");
}

TEST_F(OAuthBrowserBridgeTest, AnEarlierSignInsTimerLeavesALaterWaitAlone)
{
    auto first = openInBackground(seconds(300));
    m_bridge.deliver("sayvelo://auth/cb?code=1");
    EXPECT_EQ(first.get(), "sayvelo://auth/cb?code=1");

    // The first limit would fall at 300 seconds. The second wait starts at 200 and so runs until
    // 500: at 300 it must still be waiting, and the last advance reaches 500.
    m_clock.advance(seconds(200));
    auto second = openInBackground(seconds(300));
    m_clock.advance(seconds(100));
    EXPECT_EQ(second.wait_for(milliseconds(20)), std::future_status::timeout);
    m_clock.advance(seconds(200));
    EXPECT_THROW(second.get(), OAuthBridgeError);
}

TEST_F(OAuthBrowserBridgeTest, ALimitMustNotBeNegative)
{
    // One nanosecond is the hard case: cut to a coarser unit, it would turn into zero and pass for
    // a valid limit.
    EXPECT_THROW(m_bridge.open(kPage, -nanoseconds(1)), std::invalid_argument);
    EXPECT_THROW(m_bridge.open(kPage, -seconds(1)), std::invalid_argument);
    // The limit is checked before the page is opened, so a refused call leaves no browser window
    // behind.
    EXPECT_EQ(m_opened.load(), 0);
}

TEST(XdgBrowserOpenerTest, OpensOnlyWebAddressesWithAFixedArgumentList)
{
    test::TempDir bin;
    const auto program = bin.write("xdg-open", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Points PATH at the stub's directory alone, so a real xdg-open on the machine cannot be
    // found. It is set before the opener is made and used.
    test::ScopedEnv path("PATH", bin.path().c_str());
    MockProcessRunner runner([](const ProcessSpec &) { return ProcessResult{}; });
    const auto open = xdgBrowserOpener(runner);

    // The shell characters must arrive unchanged inside a single argument, which holds when the
    // program is started without a shell.
    open("https://auth.example.com/authorize?provider=google&x=$(reboot);id");
    open("file:///etc/passwd");
    open("--help");
    open("javascript:alert(1)");

    const auto calls = runner.calls();
    // Four addresses but one call: the file path, the option and the script address never reach
    // the runner.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].executable, program);
    EXPECT_EQ(calls[0].args,
              std::vector<std::string>{"https://auth.example.com/authorize?provider=google&x=$(reboot);id"});
}

} // namespace
} // namespace sayvelo
