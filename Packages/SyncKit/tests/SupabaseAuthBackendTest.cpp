// The sign-in backend over our auth client, against a local server that speaks the auth
// service's REST answers.
#include "SyncKit/SupabaseAuthBackend.hpp"

#include "FakeGoTrue.hpp"
#include "SyncKit/AuthError.hpp"
#include "SyncKit/GoTrueClient.hpp"
#include "SyncKit/GoTrueError.hpp"
#include "SyncKit/OAuthBrowserBridge.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingsError.hpp>
#include <TestSupport/RealClock.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/Wait.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono;
using nlohmann::json;

// The fake account is created with the lower-case form, while sessions are expected to carry the
// upper-case one, so a test that compares the two sides has to pick the right constant.
constexpr const char *kUserID = "6f1c2a4e-bb00-4c00-8a00-00000000000a";
constexpr const char *kUserIDUpper = "6F1C2A4E-BB00-4C00-8A00-00000000000A";

/// A keyring that never answers, as on a desktop without a Secret Service.
class AbsentKeychain final : public KeychainStore {
public:
    void remove(std::string_view) override { fail(); }
    std::optional<std::string> loadData(std::string_view) override { fail(); }
    void storeData(std::string_view, const std::string &) override { fail(); }

private:
    // Because this never returns, loadData needs no return statement although it has a result
    // type.
    [[noreturn]] static void fail()
    {
        throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
    }
};

// Takes the next change off the backend's queue, or gives nullopt when none arrives within ten
// seconds. Changes come out in order, so a test that cares about a later one has to take the
// earlier ones first.
std::optional<AuthChange> nextChange(AuthBackend &backend)
{
    return backend.changes()->receiveFor(seconds(10));
}

// Gives the AuthError the call threw, or nullopt when it returned normally. An exception of
// another type passes through and fails the test, so a failure that was not mapped to AuthError
// cannot go unnoticed.
template <typename Call> std::optional<AuthError> authErrorOf(Call call)
{
    try {
        call();
    } catch (const AuthError &error) {
        return error;
    }
    return std::nullopt;
}

// Runs the real backend, client, bridge and HTTP client against a local server whose answers come
// from the fake service. Session times follow m_clock, which moves only when a test advances it,
// while HTTP requests run on the real clock.
class SupabaseAuthBackendTest : public testing::Test {
protected:
    SupabaseAuthBackendTest()
    {
        m_fake.addAccount("ada@example.com", "correct horse", kUserID);
        m_fake.setBrowserAccount("ada@example.com");
        // One server plays both the auth service and the web page that the browser lands on after
        // sign-in. A path the fake does not know is answered with a 404. Tests that need special
        // answers replace this handler, and with it the callback page.
        m_server.setHandler([this](const test::RecordedRequest &request) {
            if (request.path == "/auth/callback") {
                // The web page the service returns to hands the application its own address.
                test::ScriptedResponse page;
                page.contentType = "text/plain";
                page.body =
                    "sayvelo://auth/cb?code=" + test::FakeGoTrue::queryValue(request, "code");
                return page;
            }
            return m_fake.handle(request).value_or(test::FakeGoTrue::error(404, "nf", "nf"));
        });
        // The client is started last, when the account and the handler are in place, since a
        // client may send requests as soon as it starts.
        start();
    }
    ~SupabaseAuthBackendTest() override
    {
        // The helper threads call into m_backend, so they have to finish before it is destroyed. A
        // std::thread still joinable at its destruction would also end the process.
        for (auto &thread : m_helpers) {
            thread.join();
        }
        stopBackend();
    }

    // Builds client, bridge and backend anew. A null store means m_keychain, and an empty base URL
    // means the local server.
    void start(KeychainStore *store = nullptr, std::string baseURL = {})
    {
        GoTrueClient::Options options;
        options.redirectURL = m_server.baseUrl() + "/auth/callback";
        m_client = std::make_shared<GoTrueClient>(
            m_http, baseURL.empty() ? m_server.baseUrl() : baseURL, "anon-key",
            store ? store : &m_keychain, m_clock, options);
        m_bridge = std::make_shared<OAuthBrowserBridge>(
            [this](const std::string &url) {
                // The opener is looked up when a page is opened, so a test can set it after the
                // backend has started. With none set, the page is simply not opened and no
                // callback follows.
                if (m_opener) {
                    m_opener(url);
                }
            },
            m_clock);
        m_backend = std::make_unique<SupabaseAuthBackend>(m_client, m_bridge);
    }
    void stopBackend()
    {
        // The backend goes first, as it was built on the other two and may still use them until it
        // is gone.
        m_backend.reset();
        m_bridge.reset();
        m_client.reset();
    }
    // Plays a restart of the application: all in-memory state is lost, while m_keychain, the fake
    // service and the clock carry on. A session can come back only through the store given here.
    void restart(KeychainStore *store = nullptr)
    {
        stopBackend();
        start(store);
    }
    /// Opens pages as a browser would: follows the service's redirect to the web callback page
    /// and hands the application address it gives to the backend.
    void browseAndDeliver()
    {
        m_opener = [this](const std::string &url) {
            // The page is fetched on a thread of its own so that the opener returns at once, as
            // opening a real browser does, and the callback arrives while the sign-in waits for
            // it.
            m_helpers.emplace_back([this, url] {
                HTTPRequest request;
                request.url = url;
                const auto page = m_http.send(request);
                {
                    // Stored before the callback is handed over, so the address is there by the
                    // time the sign-in has succeeded. The lock is needed because the test reads it
                    // from another thread.
                    std::lock_guard lock(m_mutex);
                    m_delivered = page.body;
                }
                m_backend->handleCallback(page.body);
            });
        };
    }

    // Declared before m_fake, which is constructed with a reference to it; members are initialized
    // in the order of declaration.
    ManualClock m_clock;
    test::FakeGoTrue m_fake{m_clock};
    test::TestHttpServer m_server;
    CurlHTTPClient m_http{test::realClock()};
    InMemoryKeychainStore m_keychain;
    AbsentKeychain m_absent;
    std::function<void(const std::string &)> m_opener;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::string m_delivered;
    // Kept beside the backend so that tests can call the client directly, for example to start two
    // refreshes at once.
    std::shared_ptr<GoTrueClient> m_client;
    std::shared_ptr<OAuthBrowserBridge> m_bridge;
    std::unique_ptr<SupabaseAuthBackend> m_backend;
};

// One sign-in has to show up in four places: the returned session, the change queue,
// currentSession and the fake's own token table. The expiry is exact because m_clock stands still,
// so the fake's hour is counted from the same instant the test reads.
TEST_F(SupabaseAuthBackendTest, PasswordSignInGivesTheSessionAndReportsIt)
{
    const auto session = m_backend->signIn("ada@example.com", "correct horse");

    EXPECT_EQ(session.userID, kUserIDUpper);
    EXPECT_EQ(session.email, "ada@example.com");
    EXPECT_EQ(session.expiresAt, m_clock.now() + hours(1));
    EXPECT_EQ(m_fake.userOfToken(session.accessToken), kUserID);
    EXPECT_EQ(nextChange(*m_backend), AuthChange::signedIn(session));
    EXPECT_EQ(m_backend->currentSession(), session);
    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("apikey"), "anon-key");
}

// The mapping has to cope with two JSON shapes, with wording in any letter case, and with answers
// that are not JSON. A status of 200 is not enough for success: the body must also hold tokens and
// a user id that is a UUID.
TEST_F(SupabaseAuthBackendTest, ErrorAnswersMapToSignInErrors)
{
    struct Case {
        const char *name;
        int status;
        std::string body;
        AuthError expected;
    };
    const std::vector<Case> cases = {
        {"current shape", 400,
         R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         AuthError::invalidCredentials()},
        {"older shape", 400,
         R"({"error":"invalid_grant","error_description":"INVALID LOGIN CREDENTIALS"})",
         AuthError::invalidCredentials()},
        {"unconfirmed", 400, R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
         AuthError::emailNotConfirmed()},
        {"canceled", 400, R"({"message":"Request canceled"})", AuthError::oauthCancelled()},
        {"rate limit", 429, R"({"code":429,"msg":"Request rate limit reached"})",
         AuthError::unknown("Request rate limit reached")},
        {"html gateway page", 502, "<html><body>Bad Gateway</body></html>",
         AuthError::unknown("The server answered with status 502.")},
        {"error body under a 200", 200, R"({"msg":"ok"})",
         AuthError::unknown("The answer carries no tokens.")},
        {"not JSON under a 200", 200, "upstream reset",
         AuthError::unknown("The answer is not JSON.")},
        {"user id that is not a UUID", 200,
         R"({"access_token":"a","refresh_token":"r","expires_at":1,"user":{"id":"7"}})",
         AuthError::unknown("The answer names no valid user.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the loop's case, which is fine because signIn is synchronous and
        // the next iteration installs a new handler before it sends anything.
        m_server.setHandler([&](const test::RecordedRequest &) {
            test::ScriptedResponse response;
            response.status = c.status;
            response.body = c.body;
            return response;
        });
        EXPECT_EQ(authErrorOf([&] { m_backend->signIn("ada@example.com", "pw"); }), c.expected);
        // A refused answer must leave nothing behind, not even the parts of it that could be read,
        // such as the tokens beside the invalid user id.
        EXPECT_EQ(m_backend->currentSession(), std::nullopt);
    }
}

// The same lost connection is reported by operation: a sign-in gives NetworkFailure, while a
// sign-out gives SignOutFailed. The first sign-in has to happen before the server stops, or there
// would be no session to keep.
TEST_F(SupabaseAuthBackendTest, AnUnreachableServiceIsANetworkFailureAndSignOutFailed)
{
    const auto session = m_backend->signIn("ada@example.com", "correct horse");
    m_server.stop();

    const auto signIn = authErrorOf([&] { m_backend->signIn("ada@example.com", "pw"); });
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->kind(), AuthError::Kind::NetworkFailure);
    EXPECT_FALSE(signIn->text().empty());

    const auto signOut = authErrorOf([&] { m_backend->signOut(); });
    ASSERT_TRUE(signOut);
    EXPECT_EQ(signOut->kind(), AuthError::Kind::SignOutFailed);
    // The sessions on the service were not ended, so this one is kept for another try.
    EXPECT_EQ(m_backend->currentSession(), session);
}

TEST_F(SupabaseAuthBackendTest, SignUpGivesASessionOrAwaitsConfirmation)
{
    const auto session = m_backend->signUp("new@example.com", "pw");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->email, "new@example.com");
    EXPECT_EQ(nextChange(*m_backend), AuthChange::signedIn(*session));

    m_fake.setConfirmationRequired(true);
    // Stays empty because signUp throws before the assignment. An account that awaits confirmation
    // is reported as an error, not as a missing session.
    std::optional<AuthSession> unconfirmed;
    EXPECT_EQ(authErrorOf([&] { unconfirmed = m_backend->signUp("late@example.com", "pw"); }),
              AuthError::emailNotConfirmed());
    EXPECT_EQ(unconfirmed, std::nullopt);
}

// expires_at counts seconds since 1970 and may have a fraction: 86400.5 becomes one day and 500
// ms. Zero is a real date, the epoch, and not a missing value. A user without an email gives
// nullopt, not empty text.
TEST_F(SupabaseAuthBackendTest, SessionsConvertExpiryAndUserID)
{
    struct Case {
        json expiresAt;
        Instant expected;
    };
    for (const auto &c : {Case{0, Instant{}}, Case{86400, Instant{} + hours(24)},
                          Case{86400.5, Instant{} + hours(24) + milliseconds(500)}}) {
        SCOPED_TRACE(c.expiresAt.dump());
        m_server.setHandler([&](const test::RecordedRequest &) {
            test::ScriptedResponse response;
            response.body = json{{"access_token", "a"},
                                 {"refresh_token", "r"},
                                 {"expires_at", c.expiresAt},
                                 {"user", {{"id", kUserID}}}}
                                .dump();
            return response;
        });
        const auto session = m_backend->signIn("ada@example.com", "pw");
        EXPECT_EQ(session.expiresAt, c.expected);
        EXPECT_EQ(session.userID, kUserIDUpper);
        EXPECT_EQ(session.email, std::nullopt);
        EXPECT_EQ(session.refreshToken, "r");
    }
}

// An expiry that no date can hold is the server's mistake, not a session that never ends: an
// expires_in of 1e17 seconds used to wrap around into the past.
TEST_F(SupabaseAuthBackendTest, ExpiriesNoDateCanHoldAreRefused)
{
    // An instant counts nanoseconds in 64 bits and so reaches about 9.22e9 seconds either side of
    // 1970. Even 1e10 is beyond that, and the last entry shows that a usable expires_in does not
    // rescue an expires_at out of range.
    const json expiries[] = {
        {{"expires_in", 1e17}},
        {{"expires_in", -1e17}},
        {{"expires_at", 1e300}},
        {{"expires_at", -1e300}},
        {{"expires_at", 1e10}, {"expires_in", 3600}},
    };
    for (const auto &expiry : expiries) {
        SCOPED_TRACE(expiry.dump());
        m_server.setHandler([&](const test::RecordedRequest &) {
            json body{{"access_token", "a"}, {"refresh_token", "r"}, {"user", {{"id", kUserID}}}};
            // Merges the one or two expiry fields into an otherwise valid answer, so the expiry is
            // the only possible reason for the refusal.
            body.update(expiry);
            test::ScriptedResponse response;
            response.body = body.dump();
            return response;
        });
        EXPECT_EQ(authErrorOf([&] { m_backend->signIn("ada@example.com", "pw"); }),
                  AuthError::unknown("The answer's expiry is out of range."));
        EXPECT_EQ(m_backend->currentSession(), std::nullopt);
    }

    // The same from a kept session that an earlier run (or anything else) left in the keyring.
    m_keychain.storeData(GoTrueClient::kSessionKey, json{{"access_token", "a"},
                                                         {"refresh_token", "r"},
                                                         {"expires_at", 1e300},
                                                         {"user", {{"id", kUserID}}}}
                                                        .dump());
    // Capturing starts before the restart, since the restore runs in the background and may log
    // its failure at once.
    LogCapture capture;
    restart();
    ASSERT_TRUE(test::eventually([&] { return capture.contains("session.restore failed"); }));
    EXPECT_EQ(m_backend->currentSession(), std::nullopt);
}

TEST_F(SupabaseAuthBackendTest, AutomaticRefreshReportsTokenRefreshed)
{
    m_fake.setLifetime(seconds(20));
    const auto first = m_backend->signIn("ada@example.com", "correct horse");
    ASSERT_EQ(nextChange(*m_backend), AuthChange::signedIn(first));

    // The refresh has to be waiting on the clock before time moves. If the clock were advanced
    // earlier, the wait would begin at the later time and the ten seconds would not reach it.
    ASSERT_TRUE(m_clock.waitForSleepers(1));
    // Half of the 20 s lifetime is left at this point, so the refresh is shown to come before the
    // expiry and not at it.
    m_clock.advance(seconds(10));

    const auto refreshed = nextChange(*m_backend);
    ASSERT_TRUE(refreshed);
    ASSERT_EQ(refreshed->kind(), AuthChange::Kind::TokenRefreshed);
    EXPECT_EQ(refreshed->session()->userID, kUserIDUpper);
    EXPECT_NE(refreshed->session()->accessToken, first.accessToken);
    EXPECT_NE(refreshed->session()->refreshToken, first.refreshToken);
    // The client must already hand out the new token that the change reported, or requests made on
    // that news would carry the old one.
    EXPECT_EQ(m_client->accessToken(), refreshed->session()->accessToken);
}

TEST_F(SupabaseAuthBackendTest, RefreshesRunOneAtATimeSoARotatedTokenIsNotSpentTwice)
{
    m_backend->signIn("ada@example.com", "correct horse");
    m_server.setHandler([this](const test::RecordedRequest &request) {
        auto response = m_fake.handle(request).value();
        // Holds the first refresh open for 300 ms, long enough for the second call to arrive while
        // it is still under way.
        response.delay = milliseconds(300);
        return response;
    });

    auto first = std::async(std::launch::async, [&] { return m_client->refreshSession(); });
    auto second = std::async(std::launch::async, [&] { return m_client->refreshSession(); });

    // Both callers get the same session from a single request. A second request would send a
    // refresh token that the first had already used up.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(m_fake.refreshCount(), 1);
    ASSERT_TRUE(m_client->accessToken());
    EXPECT_TRUE(m_fake.userOfToken(*m_client->accessToken()));
}

// What sign-in accepts a restart restores, up to either end of the span an instant holds: an
// expiry 7.52e9 seconds on was signed in, then refused when read back ("out of range"), and the
// session was lost. One that expired before the start is refreshed then.
TEST_F(SupabaseAuthBackendTest, ARestartRestoresTheKeptSession)
{
    // Whole seconds are enough here, as the lifetimes built from this value are whole seconds too.
    const seconds now = duration_cast<seconds>(m_clock.now().time_since_epoch());
    // 2262-04-11T23:47:16Z, the last whole second an instant holds.
    constexpr seconds kLastSecond{9'223'372'036};
    struct Case {
        const char *name;
        seconds lifetime;
        bool givesExpiresAt;
        bool refreshedAtStart;
    };
    // The lifetimes are chosen by where they end: kLastSecond - now added to now gives exactly
    // kLastSecond, and -kLastSecond - now gives its negative. The clock does not move between
    // sign-in and restart, so the 20 s session is refreshed with its 20 s still left.
    for (const auto &c :
         {Case{"still valid", hours(1), true, false},
          Case{"expired meanwhile", seconds(20), true, true},
          Case{"7.52e9 seconds on, given as a lifetime", seconds(7'520'000'000), false, false},
          Case{"until the last second", kLastSecond - now, true, false},
          Case{"since the first second", -kLastSecond - now, true, true}}) {
        SCOPED_TRACE(c.name);
        m_fake.setLifetime(c.lifetime);
        m_fake.setGivesExpiresAt(c.givesExpiresAt);
        const auto before = m_backend->signIn("ada@example.com", "correct horse");
        EXPECT_EQ(before.expiresAt, m_clock.now() + c.lifetime);
        const int refreshes = m_fake.refreshCount();
        // Applies to tokens issued from here on. A refresh at the restart then gives a session
        // good for an hour, which needs no second refresh, so the count below can be exact.
        m_fake.setLifetime(hours(1));

        restart();

        const auto change = nextChange(*m_backend);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->kind(), AuthChange::Kind::SignedIn);
        EXPECT_EQ(change->session()->userID, before.userID);
        // The access token tells the two ways apart: a restored session keeps the old one, a
        // refreshed session has a new one.
        EXPECT_EQ(change->session()->accessToken == before.accessToken, !c.refreshedAtStart);
        if (!c.refreshedAtStart) {
            EXPECT_EQ(change->session()->expiresAt, before.expiresAt);
        }
        EXPECT_EQ(m_fake.refreshCount(), refreshes + (c.refreshedAtStart ? 1 : 0));
        EXPECT_EQ(m_backend->currentSession(), change->session());
    }
}

TEST_F(SupabaseAuthBackendTest, SignOutEndsTheSessionEverywhereAndForgetsIt)
{
    const auto session = m_backend->signIn("ada@example.com", "correct horse");
    // Takes the sign-in's own change off the queue, so that the next one read belongs to the
    // sign-out.
    ASSERT_TRUE(nextChange(*m_backend));

    m_backend->signOut();

    EXPECT_EQ(nextChange(*m_backend), AuthChange::signedOut());
    EXPECT_EQ(m_backend->currentSession(), std::nullopt);
    EXPECT_EQ(m_fake.userOfToken(session.accessToken), std::nullopt);
    // The sign-out must be the last request sent; its global scope asks the service to end the
    // user's sessions on other devices as well.
    EXPECT_EQ(test::FakeGoTrue::queryValue(m_server.requests().back(), "scope"), "global");
    EXPECT_EQ(m_keychain.loadData(GoTrueClient::kSessionKey), std::nullopt);

    // A new client finds nothing in the keyring, which shows that the session was removed there
    // and not just from memory.
    restart();
    EXPECT_EQ(m_backend->currentSession(), std::nullopt);
}

// A keyring that fails must not stop a sign-in. The log says that the session is not kept, without
// giving away the refresh token, and the next start begins signed out.
TEST_F(SupabaseAuthBackendTest, WithoutAKeyringTheSessionLivesInMemoryOnly)
{
    LogCapture logs;
    restart(&m_absent);

    const auto session = m_backend->signIn("ada@example.com", "correct horse");
    EXPECT_EQ(m_backend->currentSession(), session);
    EXPECT_TRUE(logs.contains("kept in memory only"));
    EXPECT_FALSE(logs.contains(*session.refreshToken));

    restart(&m_absent);
    EXPECT_EQ(m_backend->currentSession(), std::nullopt);
}

// Events that need a session give no change without one, whereas SIGNED_OUT gives the same change
// either way. An event name that is not known is dropped, so a new kind from the service does no
// harm.
TEST_F(SupabaseAuthBackendTest, AuthEventsTranslateToChanges)
{
    const GoTrueSession session{"a", "r", Instant{}, GoTrueUser{kUserIDUpper, std::nullopt}};
    const AuthSession converted(kUserIDUpper, std::nullopt, "a", "r", Instant{});
    struct Case {
        const char *event;
        bool withSession;
        std::optional<AuthChange> expected;
    };
    const std::vector<Case> cases = {
        {"INITIAL_SESSION", true, AuthChange::signedIn(converted)},
        {"INITIAL_SESSION", false, std::nullopt},
        {"SIGNED_IN", true, AuthChange::signedIn(converted)},
        {"SIGNED_OUT", true, AuthChange::signedOut()},
        {"SIGNED_OUT", false, AuthChange::signedOut()},
        {"TOKEN_REFRESHED", true, AuthChange::tokenRefreshed(converted)},
        {"TOKEN_REFRESHED", false, std::nullopt},
        {"USER_DELETED", true, AuthChange::userUpdated(converted)},
        {"PASSWORD_RECOVERY", true, AuthChange::userUpdated(converted)},
        {"MFA_CHALLENGE_VERIFIED", true, AuthChange::userUpdated(converted)},
        {"SOMETHING_NEW", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.withSession ? " with session" : ""));
        EXPECT_EQ(SupabaseAuthBackend::translate(
                      GoTrueEvent{c.event, c.withSession ? std::optional(session) : std::nullopt}),
                  c.expected);
    }
}

// Several rules can match one failure, so their order matters. Cancelled wording wins over the
// transport kind, and credentials wording wins over cancelled, as the first and last cases show.
TEST_F(SupabaseAuthBackendTest, FailuresMapInRuleOrder)
{
    struct Case {
        const char *name;
        GoTrueError failure;
        AuthError expected;
    };
    const std::vector<Case> cases = {
        {"transport, cancelled", GoTrueError::transport("Request cancelled"),
         AuthError::oauthCancelled()},
        {"transport", GoTrueError::transport("Couldn't connect to server"),
         AuthError::networkFailure("Couldn't connect to server")},
        {"confirm wording", GoTrueError::api(400, "", "Please Confirm Your Email first"),
         AuthError::emailNotConfirmed()},
        {"credentials before cancelled",
         GoTrueError::api(400, "", "invalid credentials, sign-in cancelled"),
         AuthError::invalidCredentials()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SupabaseAuthBackend::mapError(c.failure), c.expected);
    }
    EXPECT_EQ(SupabaseAuthBackend::mapError(OAuthBridgeError::timeout()),
              AuthError::unknown("Sign-in window timed out. Try again, or use email sign-in."));
    EXPECT_EQ(SupabaseAuthBackend::mapError(OAuthBridgeCancelled()), AuthError::oauthCancelled());
}

// With 5 s left the session is too close to its expiry to be handed out as it is, so
// currentSession tries a refresh. Its failure is reported as Unknown even though the cause is the
// network, unlike in signIn.
TEST_F(SupabaseAuthBackendTest, CurrentSessionThatCannotBeRefreshedIsUnknown)
{
    m_fake.setLifetime(seconds(5));
    m_backend->signIn("ada@example.com", "correct horse");
    m_server.stop();

    const auto error = authErrorOf([&] { m_backend->currentSession(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AuthError::Kind::Unknown);
}

TEST_F(SupabaseAuthBackendTest, BrowserSignInExchangesTheCallbacksCodeAndLogsNoQuery)
{
    LogCapture logs;
    browseAndDeliver();

    // Returns only when the callback has been delivered and its code exchanged, so the session can
    // be read straight afterwards.
    m_backend->signInWithOAuth(OAuthProvider::google(), "email profile openid");

    const auto session = m_backend->currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userID, kUserIDUpper);
    const auto requests = m_server.requests();
    const auto authorize = std::find_if(requests.begin(), requests.end(), [](const auto &r) {
        return r.path == "/auth/v1/authorize";
    });
    ASSERT_NE(authorize, requests.end());
    EXPECT_EQ(test::FakeGoTrue::queryValue(*authorize, "provider"), "google");
    EXPECT_EQ(test::FakeGoTrue::queryValue(*authorize, "scopes"), "email profile openid");
    // The code is tied to a challenge made for this sign-in (PKCE), so only the client holding the
    // matching verifier can exchange it.
    EXPECT_EQ(test::FakeGoTrue::queryValue(*authorize, "code_challenge_method"), "s256");
    EXPECT_EQ(test::FakeGoTrue::queryValue(*authorize, "redirect_to"),
              m_server.baseUrl() + "/auth/callback");

    std::string delivered;
    {
        std::lock_guard lock(m_mutex);
        delivered = m_delivered;
    }
    const auto code = delivered.substr(delivered.find("code=") + 5);
    ASSERT_FALSE(code.empty());
    EXPECT_TRUE(logs.contains("launchFlow received callback=sayvelo://auth/cb\n") ||
                logs.contains("launchFlow received callback=sayvelo://auth/cb"));
    EXPECT_FALSE(logs.contains(code)) << logs.joined();
    EXPECT_FALSE(logs.contains("ada@example.com")) << logs.joined();
}

TEST_F(SupabaseAuthBackendTest, BrowserSignInAcceptsOnlyItsOwnCallback)
{
    struct Case {
        const char *name;
        std::function<std::string()> callback;
        AuthError::Kind expected;
    };
    const std::vector<Case> cases = {
        {"a code minted for another sign-in",
         [this] {
             // Asks the service for a real code, but under a different challenge. The exchange
             // then fails because the backend's verifier does not match it.
             HTTPRequest request;
             request.url = m_server.baseUrl() +
                           "/auth/v1/authorize?provider=google&code_challenge=someone-else&"
                           "redirect_to=" +
                           m_server.baseUrl() + "/auth/callback";
             return m_http.send(request).body;
         },
         AuthError::Kind::Unknown},
        {"the provider's refusal",
         [] {
             return std::string(
                 "sayvelo://auth/cb?error=access_denied&error_description=User%20cancelled");
         },
         AuthError::Kind::OAuthCancelled},
        {"an error in the fragment",
         [] { return std::string("sayvelo://auth/cb#error=server_error&error_description=Boom"); },
         AuthError::Kind::Unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_opener = [&](const std::string &) {
            // The callback address is made here, before the thread starts, and the thread owns its
            // copy. It is joined only in the fixture's destructor, when the loop's variables are
            // long gone.
            m_helpers.emplace_back(
                [&, callback = c.callback()] { m_backend->handleCallback(callback); });
        };
        const auto error =
            authErrorOf([&] { m_backend->signInWithOAuth(OAuthProvider::google(), std::nullopt); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expected) << error->what();
        EXPECT_EQ(m_backend->currentSession(), std::nullopt);
    }
}

} // namespace
} // namespace sayvelo
