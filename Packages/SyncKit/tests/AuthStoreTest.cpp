// The auth store: loading once, relaying changes in order, and the sign-in operations.
#include "SyncKit/AuthStore.hpp"

#include "SyncKit/AuthError.hpp"

#include <TestSupport/ThreadLimit.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

namespace sayvelo {
namespace {

// Runs AuthStore against a scripted backend, without a network. A test builds a Fixture, calls
// make() to hand the backend to the store, and then works from two sides: it calls the store, or
// it sends changes into the backend's feed, which the store relays on a thread to events().
// Relaying is asynchronous, so tests wait with a timeout for what it delivers. Sessions built here
// differ only in their token, so a short text such as "a" identifies one.
AuthSession session(const std::string &token)
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", "ada@example.com", token, "refresh",
                       Instant{std::chrono::seconds(1'800'000'000)});
}

/// A backend whose answers the test scripts; counts session loads and can hold the first one.
class ScriptedBackend final : public AuthBackend {
public:
    std::shared_ptr<Channel<AuthChange>> changes() override { return feed; }
    std::optional<AuthSession> currentSession() override
    {
        ++sessionLoads;
        // Tells the test that the load has begun, then blocks until the test releases it. The flag
        // is cleared because a promise can be set only once; a second held load would throw.
        if (holdLoad) {
            loadStarted.set_value();
            releaseLoad.get_future().wait();
            holdLoad = false;
        }
        if (failCurrentSession) {
            throw AuthError::networkFailure("offline");
        }
        return stored;
    }
    std::optional<AuthSession> signUp(const std::string &, const std::string &) override
    {
        return signUpAnswer;
    }
    AuthSession signIn(const std::string &, const std::string &) override
    {
        if (signInError) {
            throw *signInError;
        }
        return *stored;
    }
    // Stores no session and sends no change, so what the store shows afterwards comes from its own
    // currentSession call.
    void signInWithOAuth(const OAuthProvider &, const std::optional<std::string> &) override {}
    void handleCallback(const std::string &url) override { callbacks.push_back(url); }
    void signOut() override
    {
        if (signOutError) {
            throw *signOutError;
        }
    }

    std::shared_ptr<Channel<AuthChange>> feed =
        std::make_shared<Channel<AuthChange>>(BufferingPolicy::keepNewest(16));
    // Atomic because start, and with it the load, may run on another thread than the one reading
    // the count.
    std::atomic<int> sessionLoads{0};
    std::optional<AuthSession> stored;
    bool failCurrentSession = false;
    std::optional<AuthSession> signUpAnswer;
    std::optional<AuthError> signInError;
    std::optional<AuthError> signOutError;
    std::vector<std::string> callbacks;
    bool holdLoad = false;
    std::promise<void> loadStarted;
    std::promise<void> releaseLoad;
};

struct Fixture {
    // backendPtr is declared before backend, so it is already filled when the reference binds to
    // its object.
    Fixture() : backendPtr(std::make_unique<ScriptedBackend>()), backend(*backendPtr) {}
    // Call once, since it leaves backendPtr empty. Moving the pointer leaves the object where it
    // is, so backend can still be used to script and inspect it while the store owns it.
    AuthStore &make()
    {
        store = std::make_unique<AuthStore>(std::move(backendPtr));
        return *store;
    }
    std::unique_ptr<ScriptedBackend> backendPtr;
    ScriptedBackend &backend;
    std::unique_ptr<AuthStore> store;
};

TEST(AuthStore, StartLoadsTheSessionOnceInSequence)
{
    Fixture f;
    f.backend.stored = session("a");
    auto &store = f.make();
    store.start();
    store.start();
    EXPECT_EQ(f.backend.sessionLoads, 1);
    EXPECT_EQ(store.current(), session("a"));
}

TEST(AuthStore, StartWhileAnotherStartIsLoadingReturnsAtOnce)
{
    Fixture f;
    f.backend.stored = session("a");
    f.backend.holdLoad = true;
    auto loadStarted = f.backend.loadStarted.get_future();
    auto &store = f.make();

    std::thread first([&] { store.start(); });
    // Without this wait the main thread's start could come first and be the one held, with nobody
    // left to release it.
    loadStarted.wait();
    store.start(); // returns although the first load has not finished
    EXPECT_EQ(store.current(), std::nullopt);
    f.backend.releaseLoad.set_value();
    first.join();

    EXPECT_EQ(f.backend.sessionLoads, 1);
    EXPECT_EQ(store.current(), session("a"));
    // One relay: a change comes out exactly once.
    f.backend.feed->send(AuthChange::signedOut());
    EXPECT_EQ(store.events()->receiveFor(std::chrono::seconds(10)), AuthChange::signedOut());
    EXPECT_EQ(store.events()->receiveFor(std::chrono::milliseconds(50)), std::nullopt);
}

// Runs in a process of its own: a start whose relay the kernel refuses reports it, and one
// after the limit has gone relays as ever.
int startUnderAThreadLimit()
{
    Fixture f;
    f.backend.stored = session("a");
    auto &store = f.make();
    bool refused = false;
    {
        // Lives only in this block, so that the second start below can create its thread.
        const test::ThreadLimit limit(0);
        if (!limit.holds()) {
            // Exit code 1 means that the limit could not be imposed, 2 that the store misbehaved;
            // only 0 passes.
            return 1;
        }
        try {
            store.start();
        } catch (const std::system_error &) {
            refused = true;
        }
    }
    store.start();
    f.backend.feed->send(AuthChange::signedOut());
    const bool relayed =
        store.events()->receiveFor(std::chrono::seconds(10)) == AuthChange::signedOut();
    return refused && relayed ? 0 : 2;
}

// A refused relay thread used to leave the store "starting" for good, so no later start ran.
TEST(AuthStore, AStartWhoseThreadTheKernelRefusesFailsAndALaterOneRelays)
{
    const test::DeathTestsInFreshProcesses fresh;
    // Only the exit code comes back from the child process, so the helper packs its verdict into
    // it.
    EXPECT_EXIT(std::exit(startUnderAThreadLimit()), testing::ExitedWithCode(0), "");
}

TEST(AuthStore, FailingSessionLoadLeavesSignedOutUntilASignIn)
{
    Fixture f;
    f.backend.failCurrentSession = true;
    auto &store = f.make();
    // start() must swallow the load's exception: one that escaped here would fail the test. The
    // relay has to run all the same, as the change below shows.
    store.start();
    EXPECT_FALSE(store.isSignedIn());

    f.backend.feed->send(AuthChange::signedIn(session("a")));
    EXPECT_EQ(store.events()->receiveFor(std::chrono::seconds(10)),
              AuthChange::signedIn(session("a")));
    EXPECT_EQ(store.current(), session("a"));
}

TEST(AuthStore, RelaysChangesInOrderAndSetsCurrentFirst)
{
    Fixture f;
    auto &store = f.make();
    store.start();
    const AuthChange changes[] = {AuthChange::signedIn(session("a")),
                                  AuthChange::tokenRefreshed(session("b")),
                                  AuthChange::signedOut()};
    const std::optional<AuthSession> currentAfter[] = {session("a"), session("b"), std::nullopt};
    for (int i = 0; i < 3; ++i) {
        f.backend.feed->send(changes[i]);
        EXPECT_EQ(store.events()->receiveFor(std::chrono::seconds(10)), changes[i]);
        // Read without waiting, which works only because the store sets current before it passes
        // the event on.
        EXPECT_EQ(store.current(), currentAfter[i]);
    }
}

TEST(AuthStore, SlowConsumerKeepsTheNewestSixteenChanges)
{
    Fixture f;
    auto &store = f.make();
    store.start();
    for (int i = 1; i <= 17; ++i) {
        f.backend.feed->send(AuthChange::signedIn(session(std::to_string(i))));
        // The backend's own stream keeps 16 too; let the relay keep up with it.
        ASSERT_TRUE(test::eventually([&] { return f.backend.feed->size() == 0; }));
    }
    // An empty feed shows only that the relay took the last change, not that it has handled it,
    // hence this wait.
    ASSERT_TRUE(test::eventually([&] { return store.current() == session("17"); }));
    ASSERT_TRUE(test::eventually([&] { return store.events()->size() == 16; }));
    // Seventeen changes into sixteen places push out the first, so the queue starts at 2.
    for (int i = 2; i <= 17; ++i) {
        EXPECT_EQ(store.events()->tryReceive(), AuthChange::signedIn(session(std::to_string(i))));
    }
}

TEST(AuthStore, StopEndsTheRelayAndKeepsCurrent)
{
    Fixture f;
    f.backend.stored = session("a");
    auto &store = f.make();
    store.start();
    store.stop();
    f.backend.feed->send(AuthChange::signedOut());
    // Nothing reads the backend's feed once the relay has stopped, so the change waits there and
    // current still shows the old session.
    EXPECT_EQ(store.events()->receiveFor(std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_EQ(store.current(), session("a"));

    // A later start loads again and relays what waited meanwhile.
    store.start();
    EXPECT_EQ(f.backend.sessionLoads, 2);
    EXPECT_EQ(store.events()->receiveFor(std::chrono::seconds(10)), AuthChange::signedOut());
}

TEST(AuthStore, SignUpSetsCurrentOnlyWhenASessionComesBack)
{
    Fixture f;
    f.backend.stored = session("a");
    auto &store = f.make();
    store.start();

    // signUpAnswer is still empty, so no session comes back, and the one loaded by start must
    // survive.
    EXPECT_EQ(store.signUp("new@example.com", "secret"), std::nullopt);
    EXPECT_EQ(store.current(), session("a"));

    f.backend.signUpAnswer = session("b");
    EXPECT_EQ(store.signUp("new@example.com", "secret"), session("b"));
    EXPECT_EQ(store.current(), session("b"));
}

TEST(AuthStore, SignInFailureReachesTheCallerUnchanged)
{
    Fixture f;
    f.backend.signInError = AuthError::invalidCredentials();
    auto &store = f.make();
    // start() is not called: the error comes straight out of the call, not through the relay.
    EXPECT_EQ(test::thrownBy<AuthError>([&] { store.signIn("a@example.com", "wrong"); }),
              AuthError::invalidCredentials());
    EXPECT_FALSE(store.isSignedIn());
}

TEST(AuthStore, BrowserSignInSucceedsEvenWhenTheSessionReadFails)
{
    Fixture f;
    f.backend.stored = session("a");
    auto &store = f.make();
    store.start();
    // From here on the session read that follows the browser step fails. The sign-in still counts
    // as done, and the session already held stays.
    f.backend.failCurrentSession = true;
    EXPECT_NO_THROW(store.signInWithOAuth(OAuthProvider::google(), "email profile openid"));
    EXPECT_EQ(store.current(), session("a"));

    f.backend.failCurrentSession = false;
    f.backend.stored = session("b");
    // With the read working again, the new session is in place when the call returns, without any
    // event from the feed.
    store.signInWithOAuth(OAuthProvider::google(), std::nullopt);
    EXPECT_EQ(store.current(), session("b"));
}

TEST(AuthStore, FailingSignOutKeepsTheSession)
{
    Fixture f;
    f.backend.stored = session("a");
    f.backend.signOutError = AuthError::signOutFailed("offline");
    auto &store = f.make();
    store.start();
    EXPECT_EQ(test::thrownBy<AuthError>([&] { store.signOut(); }),
              AuthError::signOutFailed("offline"));
    EXPECT_TRUE(store.isSignedIn());

    f.backend.signOutError.reset();
    // The scripted signOut sends no signedOut change, so the store itself must clear the session.
    store.signOut();
    EXPECT_FALSE(store.isSignedIn());
}

TEST(AuthStore, CallbackGoesToTheBackendAndLeavesCurrent)
{
    Fixture f;
    auto &store = f.make();
    // The address must arrive unaltered, and handing it over is not yet a sign-in: the scripted
    // backend only records it.
    store.handleCallback("sayvelo://auth/callback?code=x");
    EXPECT_EQ(f.backend.callbacks, std::vector<std::string>{"sayvelo://auth/callback?code=x"});
    EXPECT_FALSE(store.isSignedIn());
}

} // namespace
} // namespace sayvelo
