/*
 * Moves the first-run wizard through a step list chosen once, at construction, and records when
 * the user finishes. Each move goes to the flow first and is then announced through the change
 * callback. Only `advance()` writes a setting, and it does so on the worker so the main thread
 * does not wait for the store.
 */
#include "Onboarding/OnboardingCoordinator.hpp"

#include "Settings/SettingsWorker.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

namespace sayvelo {

using Step = OnboardingCoordinator::Step;

const std::vector<Step> &OnboardingCoordinator::allSteps()
{
    static const std::vector<Step> steps{Step::Welcome,     Step::Auth,   Step::VerifyEmail,
                                         Step::Permissions, Step::Hotkey, Step::Speech,
                                         Step::TestDrive,   Step::Done};
    return steps;
}

std::vector<Step> OnboardingCoordinator::stepsWithAccount()
{
    // Speech comes before Hotkey here, unlike in the declaration order, so an enum value must not
    // be used as a position.
    return {Step::Welcome, Step::Auth,   Step::VerifyEmail, Step::Permissions,
            Step::Speech,  Step::Hotkey, Step::TestDrive,   Step::Done};
}

std::vector<Step> OnboardingCoordinator::stepsWithoutAccount()
{
    return {Step::Welcome, Step::Permissions, Step::Speech,
            Step::Hotkey,  Step::TestDrive,   Step::Done};
}

OnboardingCoordinator::OnboardingCoordinator(SettingsStore &settings, SettingsWorker &worker,
                                             bool accountConfigured)
    : m_id(Uuid::random()),
      m_flow(accountConfigured ? stepsWithAccount() : stepsWithoutAccount(), 0),
      m_settings(settings), m_worker(worker)
{
}

void OnboardingCoordinator::advance()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_flow.advance();
    // Tests where the flow stands, not whether it moved, so advancing again while on Done posts
    // the write again.
    const bool finished = m_flow.current() == Step::Done;
    // Announced first: the window may close before the flag is stored.
    notifyChanged();
    if (finished) {
        // Captures only the settings store, so the write does not need this coordinator to be
        // alive when it runs.
        m_worker.post([&settings = m_settings] {
            try {
                settings.set(SettingKeys::onboardingCompleted(), true);
            } catch (...) {
                // Not stored: the wizard simply shows again at the next launch.
            }
        });
    }
}

void OnboardingCoordinator::back()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_flow.back();
    notifyChanged();
}

// Stores nothing even when `step` is Done; completion is recorded by `advance()` alone.
void OnboardingCoordinator::jump(Step step)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_flow.jump(step);
    notifyChanged();
}

void OnboardingCoordinator::notifyChanged()
{
    if (m_onChanged) {
        m_onChanged();
    }
}

} // namespace sayvelo
