// The verification step's check against the session mirror.
#include "Account/VerifyEmailStepModel.hpp"

#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextFormat.hpp>

namespace sayvelo {

// Runs the verification step from the session held by `AuthState`. A change there only notifies
// the observers, after which `confirmationEmail` has an address if a session exists; moving on
// takes a call to `check` or `continueToPermissions`, which both jump to the same step.
VerifyEmailStepModel::VerifyEmailStepModel(AuthState &authState,
                                           OnboardingCoordinator &coordinator, std::string email)
    : m_authState(authState), m_coordinator(coordinator), m_email(std::move(email))
{
    m_authObserver = m_authState.addObserver([this] { notify(); });
}

VerifyEmailStepModel::~VerifyEmailStepModel()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_authState.removeObserver(m_authObserver);
}

std::string VerifyEmailStepModel::subtitle() const
{
    return formatText(L10n::Auth::verifySubtitle(), {m_email});
}

std::optional<std::string> VerifyEmailStepModel::confirmationEmail() const
{
    if (!m_authState.session()) {
        return std::nullopt;
    }
    // A session without an address falls back to the one the step was given.
    return m_authState.email().value_or(m_email);
}

void VerifyEmailStepModel::check()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_errorMessage.reset();
    // The flag is lowered again before the jump and before `notify`, so observers notified from
    // here find the check already finished.
    m_isChecking = true;
    if (m_authState.session()) {
        m_isChecking = false;
        // Nothing in the model is touched after the jump, which may change the step being shown.
        m_coordinator.jump(OnboardingCoordinator::Step::Permissions);
        return;
    }
    m_errorMessage = L10n::Auth::errorEmailUnconfirmed();
    m_isChecking = false;
    notify();
}

void VerifyEmailStepModel::continueToPermissions()
{
    m_coordinator.jump(OnboardingCoordinator::Step::Permissions);
}

VerifyEmailStepModel::ObserverId VerifyEmailStepModel::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void VerifyEmailStepModel::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

} // namespace sayvelo
