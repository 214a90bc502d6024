// The in-memory sign-in backend: handlers, missing handlers and the change stream.
#include "SyncKit/InMemoryAuthBackend.hpp"

#include "SyncKit/AuthError.hpp"

#include <TestSupport/ThrownBy.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks that the backend passes sign-ins to the handlers a test supplies, keeps the session they
// return and reports each change on a stream. The tests trigger an action, then compare
// currentSession() with what tryReceive() takes off changes(). Sessions built here differ in their
// token alone, so the token shows which handler call a session came from. Reading the stream uses
// its entries up, so the order of the checks matters.
AuthSession session(const std::string &token)
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", "ada@example.com", token, "refresh",
                       Instant{std::chrono::seconds(1'800'000'000)});
}

TEST(InMemoryAuthBackend, MissingHandlersFailOrDoNothing)
{
    InMemoryAuthBackend backend(session("a"));
    EXPECT_EQ(backend.currentSession(), session("a"));

    struct Case {
        const char *reason;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"no signUp handler registered", [&] { backend.signUp("a@example.com", "pw"); }},
        {"no signIn handler registered", [&] { backend.signIn("a@example.com", "pw"); }},
        {"no oauth handler registered",
         [&] { backend.signInWithOAuth(OAuthProvider::google(), std::nullopt); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(test::thrownBy<AuthError>(c.call), AuthError::unknown(c.reason));
    }
    // Unlike the three calls above, a callback without an oauth handler is silent: no exception,
    // no change and the same session.
    backend.handleCallback("sayvelo://auth/callback");
    EXPECT_EQ(backend.changes()->size(), 0u);
    EXPECT_EQ(backend.currentSession(), session("a"));

    // Signing out needs no handler. It clears the session and reports that as the first entry in
    // the stream.
    backend.signOut();
    EXPECT_EQ(backend.currentSession(), std::nullopt);
    EXPECT_EQ(backend.changes()->tryReceive(), AuthChange::signedOut());
}

TEST(InMemoryAuthBackend, FailingHandlerChangesNothing)
{
    // The handler throws before there is a session to store, so the old one must survive and the
    // stream must stay empty. A backend that cleared its state before calling the handler would
    // fail here.
    InMemoryAuthBackend backend(
        session("a"), {.signIn = [](const std::string &, const std::string &) -> AuthSession {
            throw AuthError::invalidCredentials();
        }});
    EXPECT_EQ(test::thrownBy<AuthError>([&] { backend.signIn("a@example.com", "wrong"); }),
              AuthError::invalidCredentials());
    EXPECT_EQ(backend.currentSession(), session("a"));
    EXPECT_EQ(backend.changes()->size(), 0u);
}

TEST(InMemoryAuthBackend, SuccessfulHandlersSetTheSessionAndReportASignIn)
{
    // Declared before the backend because the handlers hold it by reference.
    std::vector<std::string> seen;
    InMemoryAuthBackend backend(
        std::nullopt, {.signUp =
                           [&](const std::string &email, const std::string &password) {
                               seen.push_back("signUp " + email + " " + password);
                               return session("up");
                           },
                       .oauth =
                           [&](const OAuthProvider &provider) {
                               seen.push_back("oauth " + std::string(provider.rawValue()));
                               return session("oauth");
                           }});

    EXPECT_EQ(backend.signUp("a@example.com", "pw"), session("up"));
    backend.signInWithOAuth(OAuthProvider::github(), "read:user");
    // A callback runs the oauth handler again, with Google as provider even though the sign-in
    // before it used GitHub; that is why "oauth google" comes last in the list below.
    backend.handleCallback("sayvelo://auth/anything");

    EXPECT_EQ(seen, (std::vector<std::string>{"signUp a@example.com pw", "oauth github",
                                              "oauth google"}));
    EXPECT_EQ(backend.currentSession(), session("oauth"));
    EXPECT_EQ(backend.changes()->tryReceive(), AuthChange::signedIn(session("up")));
    EXPECT_EQ(backend.changes()->tryReceive(), AuthChange::signedIn(session("oauth")));
    // The callback reports a sign-in of its own although its session equals the one before, so
    // equal changes are not merged.
    EXPECT_EQ(backend.changes()->tryReceive(), AuthChange::signedIn(session("oauth")));
}

// A callback has no caller waiting for a result, so the handler's exception must not escape;
// signIn() in the test above does pass its handler's exception on.
TEST(InMemoryAuthBackend, CallbackDropsAHandlerFailure)
{
    InMemoryAuthBackend backend(session("a"), {.oauth = [](const OAuthProvider &) -> AuthSession {
                                    throw AuthError::oauthCancelled();
                                }});
    EXPECT_NO_THROW(backend.handleCallback("sayvelo://auth/callback"));
    EXPECT_EQ(backend.currentSession(), session("a"));
    EXPECT_EQ(backend.changes()->size(), 0u);
}

TEST(InMemoryAuthBackend, ChangeStreamKeepsTheNewestSixteen)
{
    // Numbers the sessions from "1", so each change can be told apart by its token.
    int next = 0;
    InMemoryAuthBackend backend(std::nullopt,
                                {.signIn = [&](const std::string &, const std::string &) {
                                    return session(std::to_string(++next));
                                }});
    // One sign-in more than the stream holds: with 17 sent and 16 kept, "1" is dropped and "2" to
    // "17" remain, oldest first.
    for (int i = 0; i < 17; ++i) {
        backend.signIn("a@example.com", "pw");
    }
    for (int i = 2; i <= 17; ++i) {
        EXPECT_EQ(backend.changes()->tryReceive(),
                  AuthChange::signedIn(session(std::to_string(i))));
    }
    // Shows that nothing beyond the sixteen was kept.
    EXPECT_EQ(backend.changes()->tryReceive(), std::nullopt);
}

} // namespace
} // namespace sayvelo
