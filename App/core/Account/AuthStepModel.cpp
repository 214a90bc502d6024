// The sign-in step's flows and where each moves the wizard.
#include "Account/AuthStepModel.hpp"

#include "Account/AuthTexts.hpp"
#include "Shell/SidebarText.hpp"

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SyncKit/AuthStore.hpp>

namespace sayvelo {

namespace {
using Step = OnboardingCoordinator::Step;
} // namespace

// Runs the sign-in form of a setup wizard and moves the wizard on according to how each request
// ended. A flow calls begin, works on the account's pool with copied values and comes back on the
// main queue. Each answer carries two tokens: the wizard's guards the coordinator and the account,
// the step's guards this object's members. That is how an answer can still move the wizard after
// the step itself is gone. Observers hear of changes to the form as well as of changes to the
// shared auth state.
AuthStepModel::AuthStepModel(OnboardingAccount &account, OnboardingCoordinator &coordinator,
                             MainQueue &mainQueue, OpenURL openURL)
    : m_account(account), m_coordinator(coordinator), m_mainQueue(mainQueue),
      m_openURL(std::move(openURL))
{
    m_authObserver = m_account.authState.addObserver([this] { notify(); });
}

AuthStepModel::~AuthStepModel()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The registered callback holds a bare `this`, so it must not stay in the auth state after the
    // step is gone.
    m_account.authState.removeObserver(m_authObserver);
}

std::string AuthStepModel::describe(const AuthError &error)
{
    return AuthTexts::describe(error);
}

std::optional<std::string> AuthStepModel::confirmationEmail() const
{
    return m_account.authState.email();
}

void AuthStepModel::setEmail(std::string email)
{
    if (email != m_email) {
        m_email = std::move(email);
        notify();
    }
}

void AuthStepModel::setPassword(std::string password)
{
    if (password != m_password) {
        m_password = std::move(password);
        notify();
    }
}

void AuthStepModel::toggleMode()
{
    // The typed address and password stay and carry over to the other mode.
    m_mode = m_mode == Mode::SignIn ? Mode::SignUp : Mode::SignIn;
    m_errorMessage.reset();
    notify();
}

bool AuthStepModel::canSubmit() const
{
    return !m_isBusy && AuthTexts::hasSubmittableCredentials(m_email, m_password);
}

// Clears the message together with its link, so the link of an earlier failure does not stand
// beside a new attempt. Callers check the busy flag first; nothing here refuses a second start.
void AuthStepModel::begin()
{
    m_errorMessage.reset();
    m_errorActionURL.reset();
    m_errorActionLabel.reset();
    m_isBusy = true;
    notify();
}

void AuthStepModel::end()
{
    m_isBusy = false;
    notify();
}

void AuthStepModel::submitEmailFlow()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!canSubmit()) {
        return;
    }
    begin();
    m_account.pool.postTaskAndReply(
        [&store = m_account.authStore, signUp = m_mode == Mode::SignUp, email = m_email,
         password = m_password] {
            SessionCallResult result;
            result.call = captureAuthCall([&] {
                // signUp may succeed without a session, which is kept as false. A signIn that
                // returns counts as having one, hence the comma expression ending in true. If
                // either throws, the assignment is skipped and hasSession stays false.
                result.hasSession = signUp ? store.signUp(email, password).has_value()
                                           : (store.signIn(email, password), true);
            });
            return result;
        },
        m_mainQueue,
        [this, step = m_tokens.token(), wizard = m_account.lifetime.token(), &account = m_account,
         &coordinator = m_coordinator, email = m_email](SessionCallResult result) {
            // Must come first: `account` and `coordinator` are captured as references and are used
            // below even when the step is gone.
            if (!wizard.isAlive()) {
                return;
            }
            const bool shown = step.isAlive();
            // The form is released before any jump, because a jump may take the step away; no
            // member is touched after one.
            if (shown) {
                end();
            }
            // Two outcomes mean the address awaits confirmation: a sign-up that succeeded with no
            // session, and the EmailNotConfirmed error. The second is tested here so that it moves
            // the wizard instead of showing a failure text.
            const bool unconfirmed = (result.call.succeeded() && !result.hasSession) ||
                                     (result.call.authError && result.call.authError->kind() ==
                                                                   AuthError::Kind::EmailNotConfirmed);
            if (unconfirmed) {
                // Uses the address that was sent, not the field, which may have been edited since.
                // It is stored before the jump so that it is in place when the verification step
                // opens.
                account.verificationEmail = email;
                coordinator.jump(Step::VerifyEmail);
                return;
            }
            if (result.call.succeeded()) {
                coordinator.jump(Step::Permissions);
                return;
            }
            // Only real failures get here. end() has already notified with no message set, so a
            // second notification is needed to show the text.
            if (shown) {
                m_errorMessage = AuthTexts::failureText(result.call);
                notify();
            }
        });
}

void AuthStepModel::submitGoogle()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_isBusy) {
        return;
    }
    begin();
    m_account.pool.postTaskAndReply(
        [&store = m_account.authStore] { return signInWithGoogle(store); },
        m_mainQueue,
        [this, step = m_tokens.token(), wizard = m_account.lifetime.token(),
         &coordinator = m_coordinator](SessionCallResult result) {
            if (!wizard.isAlive()) {
                return;
            }
            // A browser flow that returns without an error is not enough; the store must hold a
            // session too.
            if (result.call.succeeded() && result.hasSession) {
                if (step.isAlive()) {
                    end();
                }
                coordinator.jump(Step::Permissions);
                return;
            }
            // What is left is a message for the form, so there is nothing to do without a step to
            // show it.
            if (!step.isAlive()) {
                return;
            }
            end();
            if (result.call.succeeded()) {
                m_errorMessage =
                    shellText("Sign-in didn't complete. Try again, or sign in with email.");
            } else {
                m_errorMessage = AuthTexts::failureText(result.call);
                // Only this failure gets a link; for the others both link fields stay empty, as
                // begin left them.
                if (result.call.authError && result.call.authError->kind() ==
                                                 AuthError::Kind::OAuthProviderNotEnabled) {
                    m_errorActionLabel =
                        AuthTexts::enableProviderLabel(result.call.authError->text());
                    m_errorActionURL = AuthTexts::providersDashboardURL(m_account.supabaseURL);
                }
            }
            notify();
        });
}

void AuthStepModel::openErrorAction()
{
    // The handler is tested as well, because calling an empty std::function throws.
    if (m_errorActionURL && m_errorActionLabel && m_openURL) {
        m_openURL(*m_errorActionURL);
    }
}

void AuthStepModel::continueToPermissions()
{
    // No session is asked for, which lets the same method serve skipping.
    m_coordinator.jump(Step::Permissions);
}

AuthStepModel::ObserverId AuthStepModel::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void AuthStepModel::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void AuthStepModel::notify()
{
    m_observers.notify();
}

} // namespace sayvelo
