// The first-run wizard's steps, its position and the one setting it writes.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Uuid.hpp>
#include <Core/WizardFlow.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace sayvelo {

class SettingsStore;
class SettingsWorker;

/// Which steps this run has and which one shows. The list is fixed at creation: with the
/// account steps when the account backend is configured, without them otherwise; `done` is
/// always last. Reaching `done` through `advance()` stores "onboarding.completed" = true on the
/// settings worker; the move is announced before the write lands, and a failed write is dropped
/// (the wizard then shows again at the next launch). Main thread only; owned by the main window
/// while the wizard shows.
class OnboardingCoordinator final {
public:
    /// Declaration order; a run visits the steps in the order of its list instead.
    enum class Step : std::uint8_t {
        Welcome,
        Auth,
        VerifyEmail,
        Permissions,
        Hotkey,
        Speech,
        TestDrive,
        Done
    };

    /// Every step, in declaration order.
    static const std::vector<Step> &allSteps();
    static std::vector<Step> stepsWithAccount();
    static std::vector<Step> stepsWithoutAccount();

    OnboardingCoordinator(SettingsStore &settings, SettingsWorker &worker, bool accountConfigured);
    OnboardingCoordinator(const OnboardingCoordinator &) = delete;
    OnboardingCoordinator &operator=(const OnboardingCoordinator &) = delete;

    const Uuid &id() const { return m_id; }
    const WizardFlow<Step> &flow() const { return m_flow; }

    /// One step forward (staying on the last), then records completion when on `done`.
    void advance();
    /// One step back; nothing on the first.
    void back();
    /// Straight to `step`; nothing when this run has no such step.
    void jump(Step step);

    /// Called after every move of the flow.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    void notifyChanged();

    Uuid m_id;
    WizardFlow<Step> m_flow;
    SettingsStore &m_settings;
    SettingsWorker &m_worker;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
