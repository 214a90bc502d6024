// The wizard's sign-in and verification steps over a real auth store and the wizard's coordinator.
#include "Account/AuthStepModel.hpp"
#include "Account/VerifyEmailStepModel.hpp"

#include "AccountTestSupport.hpp"
#include "ShellTestDoubles.hpp"

#include <Settings/SettingsWorker.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <gtest/gtest.h>

#include <future>

namespace sayvelo {
namespace {

using Step = OnboardingCoordinator::Step;

// Drives the wizard's sign-in and verification models without widgets. A submitted request runs on
// the pool, its handler plays the server, and the answer reaches the model or the wizard when the
// test runs the queue. Most results are therefore read from the coordinator's current step after a
// wait. makeStep builds the store, then the account over it, then the step, and the fixture keeps
// the first two alive so that a step can be destroyed while its request is still open.
class AuthStepModelTest : public ::testing::Test {
protected:
    std::unique_ptr<AuthStepModel> makeStep(InMemoryAuthHandlers handlers = {})
    {
        return makeStepOver(test::memoryAuthStore(std::move(handlers)));
    }
    std::unique_ptr<AuthStepModel> makeStepOver(std::unique_ptr<AuthStore> authStore)
    {
        // Replaces the store and then the account of any earlier step. A test that makes a second
        // step therefore resets the first one beforehand.
        store = std::move(authStore);
        account = std::make_unique<OnboardingAccount>(*store, authState, pool,
                                                      "https://projref.supabase.co");
        // Each new step starts from Auth, whatever the test did before, so a later change of step
        // can be put down to the step under test.
        coordinator.jump(Step::Auth);
        return std::make_unique<AuthStepModel>(
            *account, coordinator, queue, [this](const std::string &url) { opened.push_back(url); });
    }
    // Returns void because ASSERT_TRUE needs it. A failed wait ends only this helper and is
    // recorded as a failure; the calling test goes on.
    void submit(AuthStepModel &step)
    {
        step.submitEmailFlow();
        ASSERT_TRUE(queue.runUntil([&] { return !step.isBusy(); }));
    }

    ManualMainQueue queue;
    ThreadPool pool{1};
    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    SettingsWorker worker{queue};
    // Must follow settings and worker, from which it is initialised.
    OnboardingCoordinator coordinator{*settings, worker, true};
    AuthState authState;
    std::unique_ptr<AuthStore> store;
    std::unique_ptr<OnboardingAccount> account;
    std::vector<std::string> opened;
};

// The backend must have the address confirmed first: no session comes back, and signing in
// before that fails as unconfirmed. Both lead to the verification step without a message.
TEST_F(AuthStepModelTest, SignUpWithoutSessionOrUnconfirmedSignInGoesToVerification)
{
    auto step = makeStepOver(std::make_unique<AuthStore>(std::make_unique<test::SessionlessBackend>()));
    step->toggleMode();
    EXPECT_EQ(step->mode(), AuthStepModel::Mode::SignUp);
    step->setEmail("new@example.com");
    step->setPassword("secret1");
    submit(*step);
    EXPECT_EQ(coordinator.flow().current(), Step::VerifyEmail);
    // The address is kept on the account and not on the step, so it is still there once the wizard
    // has moved past the form.
    EXPECT_EQ(account->verificationEmail, "new@example.com");
    EXPECT_EQ(step->errorMessage(), std::nullopt);
    step.reset();

    coordinator.jump(Step::Auth);
    InMemoryAuthHandlers handlers;
    handlers.signIn = [](const std::string &, const std::string &) -> AuthSession {
        throw AuthError::emailNotConfirmed();
    };
    auto second = makeStep(handlers);
    second->setEmail("later@example.com");
    second->setPassword("secret1");
    submit(*second);
    EXPECT_EQ(coordinator.flow().current(), Step::VerifyEmail);
    EXPECT_EQ(account->verificationEmail, "later@example.com");
    EXPECT_EQ(second->errorMessage(), std::nullopt);
}

// Here the handler answers the sign-up with a session, so the wizard goes straight to Permissions;
// with no session, as in the test above, it would stop at verification.
TEST_F(AuthStepModelTest, CompletedSignUpAndSignInGoToPermissions)
{
    InMemoryAuthHandlers handlers;
    handlers.signUp = [](const std::string &email, const std::string &) {
        return test::accountSession(email);
    };
    auto step = makeStep(handlers);
    step->toggleMode();
    step->setEmail("new@example.com");
    step->setPassword("secret1");
    submit(*step);
    EXPECT_EQ(coordinator.flow().current(), Step::Permissions);
}

TEST_F(AuthStepModelTest, WrongCredentialsAreShownAndKeepTheForm)
{
    InMemoryAuthHandlers handlers;
    handlers.signIn = [](const std::string &, const std::string &) -> AuthSession {
        throw AuthError::invalidCredentials();
    };
    auto step = makeStep(handlers);
    step->setEmail("ada@example.com");
    step->setPassword("wrong-pw");
    EXPECT_TRUE(step->canSubmit());
    step->submitEmailFlow();
    // The queue hasn't run yet, so this is the state set by the submit call itself. The form is
    // still filled in validly; being busy is what makes canSubmit false.
    EXPECT_TRUE(step->isBusy());
    EXPECT_FALSE(step->canSubmit());
    ASSERT_TRUE(queue.runUntil([&] { return !step->isBusy(); }));
    EXPECT_EQ(step->errorMessage(), "Invalid email or password.");
    EXPECT_EQ(step->errorActionURL(), std::nullopt);
    // Both fields survive the refusal, so the user can correct one of them without typing the
    // other again.
    EXPECT_EQ(step->email(), "ada@example.com");
    EXPECT_EQ(step->password(), "wrong-pw");
    EXPECT_EQ(coordinator.flow().current(), Step::Auth);

    // The message belongs to the attempt in the previous mode, so changing the mode clears it.
    step->toggleMode();
    EXPECT_EQ(step->errorMessage(), std::nullopt);
}

TEST_F(AuthStepModelTest, ProviderNotEnabledOffersTheDashboardLink)
{
    InMemoryAuthHandlers handlers;
    handlers.oauth = [](const OAuthProvider &) -> AuthSession {
        throw AuthError::oauthProviderNotEnabled("google");
    };
    // Used only in the second half, where an e-mail sign-in has to replace the provider's message
    // and its link.
    handlers.signIn = [](const std::string &, const std::string &) -> AuthSession {
        throw AuthError::networkFailure("offline");
    };
    auto step = makeStep(handlers);
    step->submitGoogle();
    ASSERT_TRUE(queue.runUntil([&] { return !step->isBusy(); }));
    EXPECT_TRUE(step->errorMessage()->starts_with("Google sign-in isn't turned on"));
    EXPECT_EQ(step->errorActionLabel(), "Enable Google in Supabase \u2192");
    // The step hands the link to the callback from makeStepOver, which records it. "projref" is
    // the first label of the host in the project address given there.
    step->openErrorAction();
    EXPECT_EQ(opened, std::vector<std::string>{
                          "https://supabase.com/dashboard/project/projref/auth/providers"});

    // A later e-mail failure shows its own text without the link.
    step->setEmail("ada@example.com");
    step->setPassword("secret1");
    submit(*step);
    EXPECT_EQ(step->errorMessage(), "Network error. Check your connection and retry. (offline)");
    EXPECT_EQ(step->errorActionLabel(), std::nullopt);
    EXPECT_EQ(step->errorActionURL(), std::nullopt);
}

// The backend's OAuth call returns nothing, unlike signIn, so the step has to get the new session
// from the store before it can move the wizard on.
TEST_F(AuthStepModelTest, GoogleSuccessIsReadFromTheStore)
{
    InMemoryAuthHandlers handlers;
    handlers.oauth = [](const OAuthProvider &) { return test::accountSession("g@example.com"); };
    auto step = makeStep(handlers);
    step->submitGoogle();
    EXPECT_TRUE(step->isBusy());
    ASSERT_TRUE(queue.runUntil([&] { return coordinator.flow().current() == Step::Permissions; }));
}

// Offline or without an account, the wizard can still be finished.
TEST_F(AuthStepModelTest, SkipAndTheConfirmationMoveOn)
{
    auto step = makeStep();
    step->continueToPermissions();
    EXPECT_EQ(coordinator.flow().current(), Step::Permissions);

    coordinator.jump(Step::Auth);
    EXPECT_EQ(step->confirmationEmail(), std::nullopt);
    // A session without an email gives nothing to show here. The verification model differs: it
    // falls back to the address it was built with.
    authState.seed(test::accountSession(std::nullopt));
    EXPECT_EQ(step->confirmationEmail(), std::nullopt);
    authState.seed(test::accountSession("ada@example.com"));
    EXPECT_EQ(step->confirmationEmail(), "ada@example.com");
}

// The user went back while the request ran: the answer still moves the wizard on.
TEST_F(AuthStepModelTest, LateAnswerAfterTheStepIsGoneStillMovesTheWizard)
{
    // Holds the sign-in handler on its pool thread until the test lets it answer. The future is
    // shared because the handler is stored in a copyable function, and a plain future can't be
    // copied.
    std::promise<void> release;
    auto released = release.get_future().share();
    InMemoryAuthHandlers handlers;
    handlers.signIn = [released](const std::string &email, const std::string &) {
        released.wait();
        return test::accountSession(email);
    };
    auto step = makeStep(handlers);
    step->setEmail("ada@example.com");
    step->setPassword("secret1");
    step->submitEmailFlow();
    // The step is destroyed while its request is still waiting, so the answer has to reach the
    // wizard without it.
    step.reset();
    // Moves from Auth to Welcome, so that arriving at Permissions afterwards can only come from
    // the late answer.
    coordinator.back();
    EXPECT_EQ(coordinator.flow().current(), Step::Welcome);
    release.set_value();
    ASSERT_TRUE(queue.runUntil([&] { return coordinator.flow().current() == Step::Permissions; }));

    // Once the wizard itself has gone, nothing is touched.
    std::promise<void> second;
    auto secondReleased = second.get_future().share();
    handlers.signIn = [secondReleased](const std::string &email, const std::string &) {
        secondReleased.wait();
        return test::accountSession(email);
    };
    step = makeStep(handlers);
    step->setEmail("ada@example.com");
    step->setPassword("secret1");
    step->submitEmailFlow();
    step.reset();
    // With the account gone as well as the step, the answer has nothing left to act on. Both must
    // go before the handler is released, or the answer could arrive first.
    account.reset();
    second.set_value();
    // No change is expected, so there is no condition for runUntil to wait on; the replies are
    // drained instead. makeStep had put the wizard back on Auth, and staying there shows that the
    // answer was dropped.
    test::drainReplies(pool, queue);
    EXPECT_EQ(coordinator.flow().current(), Step::Auth);
}

// Covers the three sources of the step's state: no session gives an error and no confirmation, a
// session without an email confirms the address the step was built with, and a session with an
// email shows its own.
TEST_F(AuthStepModelTest, VerificationWaitsForTheSession)
{
    coordinator.jump(Step::VerifyEmail);
    VerifyEmailStepModel step(authState, coordinator, "new@example.com");
    EXPECT_EQ(step.subtitle(),
              "We sent a confirmation link to new@example.com. Click it, then return here.");
    step.check();
    EXPECT_EQ(step.errorMessage(), "Please confirm your email before signing in.");
    EXPECT_EQ(coordinator.flow().current(), Step::VerifyEmail);
    EXPECT_EQ(step.confirmationEmail(), std::nullopt);

    int changes = 0;
    step.addObserver([&] { ++changes; });
    authState.seed(test::accountSession(std::nullopt));
    // One seeded session must give exactly one notification, and it must come during the seed
    // call, since the queue isn't run.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(step.confirmationEmail(), "new@example.com");
    authState.seed(test::accountSession("confirmed@example.com"));
    EXPECT_EQ(step.confirmationEmail(), "confirmed@example.com");
    // The same call that failed before now finds a session, so it moves the wizard on.
    step.check();
    EXPECT_EQ(coordinator.flow().current(), Step::Permissions);
}

} // namespace
} // namespace sayvelo
