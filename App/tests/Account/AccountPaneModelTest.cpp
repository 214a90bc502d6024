// The Account pane's body, badge, form and actions over a real auth store and a status feed.
#include "Account/AccountPaneModel.hpp"

#include "AccountTestSupport.hpp"
#include "ShellTestDoubles.hpp"

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SyncKit/AuthError.hpp>
#include <SyncKit/AuthStore.hpp>

#include <gtest/gtest.h>

#include <future>

namespace sayvelo {
namespace {

using Body = AccountPaneModel::Body;

// Drives the account pane model with a hand-run main queue, a one-thread pool and in-memory auth
// stores whose handlers script each outcome. A typical test starts an action, checks that the
// model is busy at once, runs the queue through settle until the answer is in, and then checks the
// message, the fields and the store. The session mirror `authState` is seeded by hand and is not
// tied to the store, so a test can set what the pane shows apart from what the store holds.
class AccountPaneModelTest : public ::testing::Test {
protected:
    // The model gets plain pointers to the store, the engine and the feed, so each test declares
    // its store and feed before the model to make them outlive it. A null pointer stands for a
    // part that is not configured.
    std::unique_ptr<AccountPaneModel> makeModel(AuthStore *store, AccountSync *sync,
                                                SyncStatusFeed *feed = nullptr)
    {
        return std::make_unique<AccountPaneModel>(
            AccountPaneSources{store, sync, feed, authState}, queue, pool);
    }
    // The password has seven characters, one more than the six that signing in asks for.
    static void fillForm(AccountPaneModel &model)
    {
        model.setEmail("ada@example.com");
        model.setPassword("secret1");
    }
    // A failed assertion in here returns only from this helper; the test goes on and its later
    // checks run too.
    void settle(AccountPaneModel &model)
    {
        ASSERT_TRUE(queue.runUntil([&] { return !model.isBusy(); }));
    }

    // Declared before the pool and therefore destroyed after it, so the queue is still there while
    // the pool shuts down.
    ManualMainQueue queue;
    ThreadPool pool{1};
    AuthState authState;
    test::CountingSync sync;
};

TEST_F(AccountPaneModelTest, ChoosesTheBodyFromTheBackendAndTheSession)
{
    auto store = test::memoryAuthStore();
    struct Case {
        const char *name;
        bool hasStore;
        bool hasSync;
        std::optional<AuthSession> session;
        Body body;
    };
    // The two half-configured cases carry a session on purpose: a missing store or engine must win
    // over being signed in.
    const Case cases[] = {
        {"no backend", false, false, std::nullopt, Body::NotConfigured},
        {"store without engine", true, false, test::accountSession("a@b.c"), Body::NotConfigured},
        {"engine without store", false, true, test::accountSession("a@b.c"), Body::NotConfigured},
        {"signed in", true, true, test::accountSession("ada@example.com"), Body::SignedIn},
        {"signed out", true, true, std::nullopt, Body::SignIn},
        {"session without e-mail", true, true, test::accountSession(std::nullopt), Body::SignIn},
    };
    for (const auto &c : cases) {
        // The mirror is shared by all cases, so seeding, even with no session, also wipes what the
        // case before left.
        authState.seed(c.session);
        auto model = makeModel(c.hasStore ? store.get() : nullptr, c.hasSync ? &sync : nullptr);
        EXPECT_EQ(model->body(), c.body) << c.name;
        EXPECT_EQ(model->signedInEmail(), c.body == Body::SignedIn ? "ada@example.com" : "")
            << c.name;
    }
}

TEST(AccountPaneInitials, DropEmptyPiecesBeforeTakingTwoCharacters)
{
    // Two pieces give one letter each ("jane", "doe": JD); a single piece gives its first two
    // (AL). The empty piece before ".jane" is dropped, and with nothing before the "@" the domain
    // supplies the letters. "émile" shows that characters are taken, not bytes, since "é" is two
    // bytes in UTF-8.
    const std::pair<const char *, const char *> cases[] = {
        {"jane.doe@example.com", "JD"}, {"alice@example.com", "AL"}, {"x@example.com", "X"},
        {".jane@example.com", "JA"},    {"@example.com", "EC"},      {"", ""},
        {"émile@example.com", "ÉM"},
    };
    for (const auto &[email, initials] : cases) {
        EXPECT_EQ(AccountPaneModel::initials(email), initials) << email;
    }
}

TEST_F(AccountPaneModelTest, StatusLabelAndBadgeTone)
{
    struct Case {
        SyncStatus status;
        const char *label;
        BadgeTone tone;
    };
    const Case cases[] = {
        {SyncStatus::syncing(3), "Syncing 3 pending\u2026", BadgeTone::Neutral},
        {SyncStatus::error("timeout"), "Error: timeout", BadgeTone::Negative},
        {SyncStatus::idle(), "Synced", BadgeTone::Positive},
        {SyncStatus::offline(), "Offline", BadgeTone::Neutral},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AccountPaneModel::statusLabel(c.status), c.label);
        EXPECT_EQ(AccountPaneModel::statusTone(c.status), c.tone) << c.label;
    }
}

// Before the first status the badge says Offline; a new showing drops the old subscription.
TEST_F(AccountPaneModelTest, FollowsTheStatusFeedWhileShown)
{
    auto store = test::memoryAuthStore();
    test::ScriptedStatusFeed feed;
    auto model = makeModel(store.get(), &sync, &feed);
    EXPECT_EQ(model->syncStatus(), SyncStatus::offline());

    model->appeared();
    model->appeared();
    EXPECT_EQ(feed.openSubscriptions(), 1);
    feed.publish(SyncStatus::syncing(2));
    // The status reaches the model on a turn of the main queue, so the queue has to run before the
    // check.
    ASSERT_TRUE(queue.runUntil([&] { return model->syncStatus() == SyncStatus::syncing(2); }));

    model->disappeared();
    EXPECT_EQ(feed.openSubscriptions(), 0);
    // An update that must not arrive cannot be waited for, so the queue is run dry instead. The
    // last status seen stays; it does not fall back to Offline.
    feed.publish(SyncStatus::idle());
    queue.runUntilIdle();
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing(2));

    // Works while the pane is hidden, and the two calls are not merged: each one flushes.
    model->syncNow();
    model->syncNow();
    EXPECT_EQ(sync.flushes, 2);
}

TEST_F(AccountPaneModelTest, SignInEnablesOnlyForAnAddressAndSixCharacters)
{
    auto store = test::memoryAuthStore();
    auto model = makeModel(store.get(), &sync);
    EXPECT_FALSE(model->canSignIn());
    model->setEmail("ada@example.com");
    // Five letters, each an "e" plus a combining accent: 10 code points and 15 bytes, but still
    // five characters. Counting anything smaller than whole characters would wrongly accept it.
    model->setPassword("e\u0301e\u0301e\u0301e\u0301e\u0301");
    EXPECT_FALSE(model->canSignIn());
    model->setPassword("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
    EXPECT_TRUE(model->canSignIn());
    // The password is still long enough, so only the missing "@" can cause the refusal.
    model->setEmail("ada.example.com");
    EXPECT_FALSE(model->canSignIn());
}

TEST_F(AccountPaneModelTest, SuccessfulSignInEmptiesThePasswordAndKeepsTheAddress)
{
    InMemoryAuthHandlers handlers;
    // Echoes the address it is given, so the session checked at the end proves that the form's
    // text reached the store.
    handlers.signIn = [](const std::string &email, const std::string &) {
        return test::accountSession(email);
    };
    auto store = test::memoryAuthStore(handlers);
    auto model = makeModel(store.get(), &sync);
    fillForm(*model);
    model->signIn();
    // Checked before the queue runs: busy is set within the call itself. The fields are still
    // valid at this point, so it is the running request that blocks a second sign-in.
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->canSignIn());
    settle(*model);
    EXPECT_EQ(model->email(), "ada@example.com");
    EXPECT_EQ(model->password(), "");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(store->current()->email, "ada@example.com");
}

TEST_F(AccountPaneModelTest, FailedSignInsAreWordedAndKeepTheFields)
{
    struct Case {
        std::function<AuthSession(const std::string &, const std::string &)> handler;
        const char *text;
    };
    // Known auth errors have their own wording, the network one with its detail in parentheses;
    // any other exception gets a general prefix before its text.
    const Case cases[] = {
        {[](auto &, auto &) -> AuthSession { throw AuthError::invalidCredentials(); },
         "Invalid email or password."},
        {[](auto &, auto &) -> AuthSession { throw AuthError::networkFailure("offline"); },
         "Network error. Check your connection and retry. (offline)"},
        {[](auto &, auto &) -> AuthSession { throw std::runtime_error("disk on fire"); },
         "Couldn't sign in: disk on fire"},
    };
    for (const auto &c : cases) {
        InMemoryAuthHandlers handlers;
        handlers.signIn = c.handler;
        auto store = test::memoryAuthStore(handlers);
        auto model = makeModel(store.get(), &sync);
        fillForm(*model);
        model->signIn();
        settle(*model);
        EXPECT_EQ(model->errorMessage(), c.text);
        // The password survives a failure, unlike a success, so the user can retry without typing
        // it again.
        EXPECT_EQ(model->password(), "secret1");
    }
}

// The store already holds the browser session while the screens' mirror has not heard of it.
TEST_F(AccountPaneModelTest, GoogleSignInSucceedsFromTheStoresSessionNotTheMirror)
{
    InMemoryAuthHandlers handlers;
    handlers.oauth = [](const OAuthProvider &) { return test::accountSession("g@example.com"); };
    auto store = test::memoryAuthStore(handlers);
    auto model = makeModel(store.get(), &sync);
    model->googleSignIn();
    EXPECT_TRUE(model->isBusy());
    settle(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Nothing here updates the mirror, so the success above cannot have been read from it.
    EXPECT_FALSE(authState.session());
}

TEST_F(AccountPaneModelTest, GoogleSignInWithoutASessionOrFailingSaysSo)
{
    AuthStore store(std::make_unique<test::SessionlessBackend>());
    auto model = makeModel(&store, &sync);
    model->googleSignIn();
    settle(*model);
    EXPECT_EQ(model->errorMessage(), "Sign-in didn't complete. Try again, or sign in with email.");

    // The text stays under Sign out once the session arrives, until the next action.
    authState.seed(test::accountSession("late@example.com"));
    EXPECT_EQ(model->body(), Body::SignedIn);
    EXPECT_TRUE(model->errorMessage());

    InMemoryAuthHandlers handlers;
    // Unlike the first half, this sign-in ends in an exception, and cancelling has a message of
    // its own.
    handlers.oauth = [](const OAuthProvider &) -> AuthSession { throw AuthError::oauthCancelled(); };
    auto failing = test::memoryAuthStore(handlers);
    auto second = makeModel(failing.get(), &sync);
    second->googleSignIn();
    settle(*second);
    EXPECT_EQ(second->errorMessage(), "Sign-in cancelled.");
}

TEST_F(AccountPaneModelTest, FailedSignOutSaysSignOut)
{
    InMemoryAuthHandlers handlers;
    handlers.signOut = [] { throw AuthError::signOutFailed("token revoked"); };
    auto store = test::memoryAuthStore(handlers, test::accountSession("ada@example.com"));
    // Copies the store's session into the mirror, since nothing in this fixture links the two.
    authState.seed(store->current());
    auto model = makeModel(store.get(), &sync);
    model->signOut();
    EXPECT_TRUE(model->isBusy());
    settle(*model);
    EXPECT_EQ(model->errorMessage(), "Couldn't sign out: token revoked");
    // A failed sign-out must leave the session in place.
    EXPECT_TRUE(store->current());

    // The same steps with default handlers: sign-out succeeds, leaves no message and removes the
    // session.
    auto fine = test::memoryAuthStore({}, test::accountSession("ada@example.com"));
    auto second = makeModel(fine.get(), &sync);
    second->signOut();
    settle(*second);
    EXPECT_EQ(second->errorMessage(), std::nullopt);
    EXPECT_FALSE(fine->current());
}

// A pane closed while a request runs is never touched by its late answer.
TEST_F(AccountPaneModelTest, LateAnswerAfterThePaneIsGoneIsDropped)
{
    std::promise<void> release;
    // Shared because the handler is kept in a std::function, which needs a copyable callable; a
    // plain future can only be moved.
    auto released = release.get_future().share();
    InMemoryAuthHandlers handlers;
    handlers.signIn = [released](const std::string &email, const std::string &) {
        // Holds the request on the pool's thread until the test releases it.
        released.wait();
        return test::accountSession(email);
    };
    auto store = test::memoryAuthStore(handlers);
    auto model = makeModel(store.get(), &sync);
    fillForm(*model);
    model->signIn();
    // The model has to go before the release; the other way round, the answer could arrive while
    // the pane still exists and the test would prove nothing.
    model.reset();
    release.set_value();
    test::drainReplies(pool, queue);
    queue.runUntilIdle();
    // Closing the pane drops only the answer. The request itself still finishes, and the store
    // keeps the new session.
    EXPECT_TRUE(store->current());
}

} // namespace
} // namespace sayvelo
