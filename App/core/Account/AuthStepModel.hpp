// The wizard's sign-in step: e-mail sign-in or sign-up, Google in the browser, or skipping.
#pragma once

#include "Account/OnboardingAccount.hpp"
#include "Onboarding/OnboardingCoordinator.hpp"
#include "Shell/ObserverList.hpp"
#include "Sync/AuthState.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>
#include <SyncKit/AuthError.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class MainQueue;

/// The step's form and flows. A signed-up address that must be confirmed first moves the wizard
/// to the verification step; any completed sign-in moves it to the permissions step, and so does
/// "Skip for now", so nobody is kept out of the application by an account they cannot reach.
/// Requests run on the pool one at a time (`isBusy`); an answer that arrives after the step
/// has gone still moves the wizard (while the wizard lives), but shows no message. A Google sign-in counts as complete when the auth store holds a session once the
/// browser flow returns. Main thread only; owned by the step's widget.
class AuthStepModel {
public:
    enum class Mode { SignIn, SignUp };
    using ObserverId = ObserverList<>::Id;
    using OpenURL = std::function<void(const std::string &url)>;

    AuthStepModel(OnboardingAccount &account, OnboardingCoordinator &coordinator,
                  MainQueue &mainQueue, OpenURL openURL);
    ~AuthStepModel();
    AuthStepModel(const AuthStepModel &) = delete;
    AuthStepModel &operator=(const AuthStepModel &) = delete;

    /// The user text of a failed sign-in; the Account pane words its failures the same way.
    static std::string describe(const AuthError &error);

    /// The signed-in confirmation replaces the form while a session with an address exists.
    std::optional<std::string> confirmationEmail() const;

    const std::string &email() const { return m_email; }
    const std::string &password() const { return m_password; }
    void setEmail(std::string email);
    void setPassword(std::string password);
    Mode mode() const { return m_mode; }
    /// Switches sign-in and sign-up and hides the failure text.
    void toggleMode();
    bool isBusy() const { return m_isBusy; }
    bool canSubmit() const;
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    /// The label and target of the link under a provider-not-enabled failure.
    const std::optional<std::string> &errorActionLabel() const { return m_errorActionLabel; }
    const std::optional<std::string> &errorActionURL() const { return m_errorActionURL; }

    void submitEmailFlow();
    void submitGoogle();
    /// Opens the failure's link.
    void openErrorAction();
    /// "Skip for now" and the confirmation's "Next": on to the permissions step.
    void continueToPermissions();

    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void begin();
    void end();
    void notify();

    OnboardingAccount &m_account;
    OnboardingCoordinator &m_coordinator;
    MainQueue &m_mainQueue;
    OpenURL m_openURL;
    std::string m_email;
    std::string m_password;
    Mode m_mode = Mode::SignIn;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_errorActionURL;
    std::optional<std::string> m_errorActionLabel;
    bool m_isBusy = false;
    AuthState::ObserverId m_authObserver = 0;
    ObserverList<> m_observers;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
