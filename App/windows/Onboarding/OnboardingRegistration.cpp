#include "Onboarding/OnboardingRegistration.hpp"

#include "Main/MainScreens.hpp"
#include "Onboarding/OnboardingView.hpp"

#include <Account/OnboardingAccount.hpp>
#include <App/AppEnvironment.hpp>
#include <Settings/SettingsWorker.hpp>

#include <AudioKit/AudioRecorder.hpp>
#include <Core/Clock.hpp>

#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace sayvelo {
namespace {

/// What every wizard of the process shares: one worker keeps all its settings writes in order.
struct OnboardingShared {
    explicit OnboardingShared(AppEnvironment &env) : worker(env.mainQueue()) {}
    SettingsWorker worker;
};

/// The sheet's content: the view and the coordinator it reads, which goes with it.
class OnboardingSheet : public QWidget {
public:
    OnboardingSheet(AppEnvironment &env, std::shared_ptr<OnboardingShared> shared,
                    std::function<void()> finish, QWidget *parent)
        : QWidget(parent), m_shared(std::move(shared)),
          m_coordinator(env.settings(), m_shared->worker, env.authStore() != nullptr)
    {
        if (env.authStore()) {
            m_account.emplace(*env.authStore(), env.authState(), env.pool(), env.supabaseURL());
        }
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new OnboardingView(
            m_coordinator,
            OnboardingServices{env.settings(), m_shared->worker, env.permissions(),
                               env.coordinator(),
                               [&recorder = env.recorder()] { return recorder.diagnostics(); },
                               env.clock(), env.mainQueue(), m_account ? &*m_account : nullptr},
            std::move(finish)));
    }

    ~OnboardingSheet() override
    {
        // The view and its step use the coordinator: they go first.
        qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    }

private:
    std::shared_ptr<OnboardingShared> m_shared;
    OnboardingCoordinator m_coordinator;
    std::optional<OnboardingAccount> m_account;
};

} // namespace

void registerOnboarding(MainScreens &screens, AppEnvironment &env)
{
    auto shared = std::make_shared<OnboardingShared>(env);
    screens.setOnboarding(
        [&env, shared](const OnboardingContext &context, QWidget *parent) -> QWidget * {
            return new OnboardingSheet(env, shared, context.finish, parent);
        });
}

} // namespace sayvelo
