// The wizard's e-mail verification step: waits for the confirmed session, then moves on.
#pragma once

#include "Onboarding/OnboardingCoordinator.hpp"
#include "Shell/ObserverList.hpp"
#include "Sync/AuthState.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

/// Sends nothing: the application's session mirror tells whether the address has been
/// confirmed (the sign-in arrives through the auth store's changes). While a session exists the
/// step shows the signed-in confirmation. Main thread only; owned by the step's widget.
class VerifyEmailStepModel {
public:
    using ObserverId = ObserverList<>::Id;

    VerifyEmailStepModel(AuthState &authState, OnboardingCoordinator &coordinator,
                         std::string email);
    ~VerifyEmailStepModel();
    VerifyEmailStepModel(const VerifyEmailStepModel &) = delete;
    VerifyEmailStepModel &operator=(const VerifyEmailStepModel &) = delete;

    /// "We sent a confirmation link to <email>. Click it, then return here."
    std::string subtitle() const;
    /// The address the confirmation shows while a session exists: the session's, else the
    /// step's own; none without a session.
    std::optional<std::string> confirmationEmail() const;
    bool isChecking() const { return m_isChecking; }
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }

    /// "I've confirmed my email": on to the permissions step when a session exists, else the
    /// no-session text.
    void check();
    /// The confirmation's "Next".
    void continueToPermissions();

    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void notify() { m_observers.notify(); }

    AuthState &m_authState;
    OnboardingCoordinator &m_coordinator;
    std::string m_email;
    bool m_isChecking = false;
    std::optional<std::string> m_errorMessage;
    AuthState::ObserverId m_authObserver = 0;
    ObserverList<> m_observers;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
