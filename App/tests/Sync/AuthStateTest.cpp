// The session mirror: what it reports and when it tells its observers.
#include "Sync/AuthState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace sayvelo {
namespace {

// Checks that the session mirror notifies its observers for real changes only, and that address
// and signed-in state follow the stored session. Sessions built here differ only in token and
// address, so two calls with the same arguments compare equal. The main test runs one write per
// case on a fresh mirror and compares the notification count and the final state.
AuthSession session(std::string token, std::optional<std::string> email = "ada@example.com")
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", std::move(email), std::move(token),
                       "refresh", Instant{std::chrono::seconds(1'800'000'000)});
}

// One write and its effect: the mirror starts with `before`, `write` runs once, and `after` must
// be the session even when no observer is told.
struct NotifyCase {
    const char *name;
    std::optional<AuthSession> before;
    std::function<void(AuthState &)> write;
    bool notifies;
    std::optional<AuthSession> after;
};

TEST(AuthState, TellsObserversOnlyWhenTheSessionReallyChanges)
{
    // The cases capture `a` and `refreshed` by reference, so both must stay alive and unchanged
    // until the loop ends.
    const auto a = session("token-a");
    auto refreshed = session("token-b");
    refreshed.expiresAt += std::chrono::hours(1);

    const NotifyCase cases[] = {
        {"seed nothing on a fresh mirror", std::nullopt, [](AuthState &s) { s.seed(std::nullopt); },
         false, std::nullopt},
        {"sign-out while signed out", std::nullopt,
         [](AuthState &s) { s.apply(AuthChange::signedOut()); }, false, std::nullopt},
        {"sign-in while signed out", std::nullopt,
         [&](AuthState &s) { s.apply(AuthChange::signedIn(a)); }, true, a},
        {"the same sign-in again", a, [&](AuthState &s) { s.apply(AuthChange::signedIn(a)); },
         false, a},
        {"token refresh with a new token and expiry", a,
         [&](AuthState &s) { s.apply(AuthChange::tokenRefreshed(refreshed)); }, true, refreshed},
        {"sign-out while signed in", a, [](AuthState &s) { s.apply(AuthChange::signedOut()); },
         true, std::nullopt},
        {"seed an equal session", a, [&](AuthState &s) { s.seed(a); }, false, a},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The starting session goes in through the constructor, before the observer is added, so
        // it cannot be counted as a change.
        AuthState state(c.before);
        int notified = 0;
        state.addObserver([&] { ++notified; });
        c.write(state);
        EXPECT_EQ(notified, c.notifies ? 1 : 0);
        EXPECT_EQ(state.session(), c.after);
        EXPECT_EQ(state.isSignedIn(), c.after.has_value());
    }
}

TEST(AuthState, DerivesEmailAndSignedInFromTheSession)
{
    AuthState state;
    EXPECT_FALSE(state.isSignedIn());
    EXPECT_EQ(state.email(), std::nullopt);

    state.seed(session("token", "grace@example.com"));
    EXPECT_EQ(state.email(), "grace@example.com");

    // The update replaces the whole session: the old address is dropped instead of kept, while the
    // user remains signed in.
    state.apply(AuthChange::userUpdated(session("token", std::nullopt)));
    EXPECT_TRUE(state.isSignedIn());
    EXPECT_EQ(state.email(), std::nullopt);
}

TEST(AuthState, RemovedObserverIsNoLongerTold)
{
    AuthState state;
    int first = 0;
    int second = 0;
    const auto id = state.addObserver([&] { ++first; });
    state.addObserver([&] { ++second; });
    // Removal goes by the identifier returned on adding, so the second observer still hears the
    // seed that follows.
    state.removeObserver(id);
    state.seed(session("token"));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace sayvelo
