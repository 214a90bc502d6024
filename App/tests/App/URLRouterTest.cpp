// Routing callback addresses to the sign-in store and the usage refresh.
#include "AppTestDoubles.hpp"

#include <App/AppEnvironment.hpp>
#include <App/URLRouter.hpp>
#include <Sync/AuthState.hpp>

#include <Core/ManualMainQueue.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Sends addresses through URLRouter and looks at what they set off on a test platform that records
// sign-in callbacks, usage refreshes and activations, while a log capture holds the lines written.
// Each test builds platform, environment and router in that order, routes its addresses and then
// runs the main queue, because part of the routing finishes there. Checks made before the queue
// has run would come too early. Queries and fragments carry marker words, so that the log can be
// searched for anything that must stay out of it.
class URLRouterTest : public ::testing::Test {
protected:
    // Declared first because members are initialised in order and the two overrides below build
    // their values from this folder's path.
    test::TempDir folders;
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    ManualMainQueue queue;
};

TEST_F(URLRouterTest, AuthCallbackReachesTheSignInStoreWithItsCodeButLogsNone)
{
    LogCapture capture;
    // The flag gives the platform a sign-in backend; without it the log reports that no store is
    // present.
    test::TestPlatform platform(true);
    AppEnvironment env(queue, platform);
    URLRouter router(env);

    // The host is matched without regard to case, yet the store receives the address exactly as
    // written, query and fragment included.
    router.routeURL("sayvelo://AUTH/callback?code=secret-code#frag");
    // Waits for the line that is logged after the callback has returned, so the store's record is
    // complete when it is read below.
    ASSERT_TRUE(queue.runUntil(
        [&] { return capture.contains("routeURL (async): handleCallback returned"); }));

    EXPECT_EQ(platform.auth->callbacks(),
              std::vector<std::string>{"sayvelo://AUTH/callback?code=secret-code#frag"});
    EXPECT_EQ(platform.activations, 1);
    EXPECT_TRUE(capture.contains("routeURL: sayvelo://AUTH/callback"));
    EXPECT_TRUE(capture.contains("routeURL (async): authStore present = true"));
    EXPECT_TRUE(capture.contains("routeURL (async): handleCallback returned"));
    EXPECT_FALSE(capture.contains("secret-code")) << capture.joined();
    EXPECT_FALSE(capture.contains("frag")) << capture.joined();
}

// An address that is not text, or holds control characters, goes nowhere and is not shown raw in
// the log: the sign-in store never sees it and the log gets the reason alone.
TEST_F(URLRouterTest, UnacceptableAddressesAreRefusedWithoutShowingThem)
{
    LogCapture capture;
    test::TestPlatform platform(true);
    AppEnvironment env(queue, platform);
    URLRouter router(env);

    // Five addresses go in through open and a sixth through routeURL, so both ways in are held to
    // the rule. The explicit length of 16 keeps the NUL and the x behind it, and C2 9B is valid
    // UTF-8 for a control character.
    router.open({"sayvelo://auth?code=a\x1b[2J", std::string("sayvelo://auth\0x", 16),
                 "sayvelo://auth\rforged", "sayvelo://auth\xff", "sayvelo://billing\xc2\x9b"});
    router.routeURL("sayvelo://auth\x1b]0;owned\x07");
    queue.runUntilIdle();

    EXPECT_TRUE(platform.auth->callbacks().empty());
    // A refused address does not even bring the application to the front, unlike one with an
    // unknown host.
    EXPECT_EQ(platform.activations, 0);
    EXPECT_TRUE(capture.contains("routeURL: refused address reason=the address holds a control "
                                 "character"));
    EXPECT_TRUE(capture.contains("routeURL: refused address reason=the address is not valid UTF-8"));
    EXPECT_FALSE(capture.contains("open URL")) << capture.joined();
    // "forged" and "owned" stand behind the control characters. Searching for them as well catches
    // a log that strips the control bytes but still prints the rest.
    for (const char *raw : {"\x1b", "\r", "\xff", "\xc2\x9b", "forged", "owned"}) {
        EXPECT_FALSE(capture.contains(raw)) << capture.joined();
    }
}

TEST_F(URLRouterTest, AuthCallbackWithoutBackendOnlyLogs)
{
    LogCapture capture;
    test::TestPlatform platform;
    AppEnvironment env(queue, platform);
    URLRouter router(env);

    router.routeURL("sayvelo://auth?code=1");
    queue.runUntilIdle();
    EXPECT_TRUE(capture.contains("routeURL (async): authStore present = false"));
    // Logged without a store too, so the line marks the end of the handling and not a successful
    // sign-in.
    EXPECT_TRUE(capture.contains("routeURL (async): handleCallback returned"));
}

TEST_F(URLRouterTest, BillingReturnRefreshesUsageOnlyWhenSignedIn)
{
    // Platform, environment and capture are new in each pass, so the counts start from zero.
    for (bool signedIn : {true, false}) {
        LogCapture capture;
        test::TestPlatform platform;
        AppEnvironment env(queue, platform);
        if (signedIn) {
            // Has to happen before routing: the signed-in session is what makes the billing return
            // ask for a refresh.
            env.authState().seed(test::sessionFor("u"));
        }
        URLRouter router(env);
        router.routeURL("sayvelo://billing?x=1");
        queue.runUntilIdle();

        EXPECT_EQ(platform.cloud->refreshedUsers.size(), signedIn ? 1u : 0u);
        EXPECT_EQ(platform.activations, 1);
        EXPECT_TRUE(capture.contains("routeURL: billing callback sayvelo://billing"));
        EXPECT_FALSE(capture.contains("?x=1")) << capture.joined();
    }
}

TEST_F(URLRouterTest, OtherHostsAndMissingHostsOnlyBringTheApplicationForward)
{
    LogCapture capture;
    test::TestPlatform platform(true, test::sessionFor("u"));
    AppEnvironment env(queue, platform);
    // Signed in on purpose. The empty list of refreshed users below then comes from the host and
    // not from a missing session.
    env.authState().seed(test::sessionFor("u"));
    URLRouter router(env);

    // The first host is logged in lower case when it is ignored, while the address keeps its
    // spelling. The second has no "//" after the scheme and therefore no host. Both still count as
    // an activation.
    router.open({"sayvelo://Somewhere/x?y=2", "sayvelo:nohost?z=3"});
    queue.runUntilIdle();

    EXPECT_EQ(platform.activations, 2);
    EXPECT_TRUE(platform.auth->callbacks().empty());
    EXPECT_TRUE(platform.cloud->refreshedUsers.empty());
    EXPECT_TRUE(capture.contains("application(_:open:) with 2 url(s)"));
    EXPECT_TRUE(capture.contains("  open URL: sayvelo://Somewhere/x"));
    EXPECT_TRUE(capture.contains("ignoring URL with host somewhere"));
    EXPECT_TRUE(capture.contains("routeURL: no host in sayvelo:nohost"));
    EXPECT_FALSE(capture.contains("y=2") || capture.contains("z=3")) << capture.joined();
}

} // namespace
} // namespace sayvelo
