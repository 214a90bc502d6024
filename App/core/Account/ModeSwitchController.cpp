// Loading the stored mode and the two switch flows.
#include "Account/ModeSwitchController.hpp"

#include "Shell/SidebarText.hpp"
#include "Sync/AuthState.hpp"

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <LocalizationKit/TextFormat.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsError.hpp>
#include <SettingsKit/SettingsStore.hpp>

namespace sayvelo {

// Shows whether the application works in cloud or local mode and switches between the two.
// popoverShown reads the stored choice on the pool, and handleSwitch starts one of two flows that
// both save through writeMode and come to rest in finish. The mode held in memory changes only
// once a read or a write has succeeded, so it does not run ahead of the settings. Asynchronous
// answers carry a token and are dropped if the controller has died. Changes in cloud usage and the
// session are passed on to observers because the face's texts depend on them.
ModeSwitchController::ModeSwitchController(ModeSwitchServices services, Confirm confirm)
    : m_services(std::move(services)), m_confirm(std::move(confirm))
{
    m_cloudObserver = m_services.cloud.addObserver([this] { notify(); });
    m_authObserver = m_services.authState.addObserver([this] { notify(); });
}

// Both registered callbacks hold a bare `this`, so each must be taken back before the object goes.
ModeSwitchController::~ModeSwitchController()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_services.cloud.removeObserver(m_cloudObserver);
    m_services.authState.removeObserver(m_authObserver);
}

void ModeSwitchController::popoverShown()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // A reload during a switch would clear its message and read a value that is about to be
    // replaced.
    if (m_switching) {
        return;
    }
    m_loaded = false;
    m_errorMessage.reset();
    notify();
    m_services.pool.postTaskAndReply(
        [&settings = m_services.settings] { return settings.get(SettingKeys::cloudMode()); },
        m_services.mainQueue, [this, token = m_tokens.token()](bool stored) {
            // A switch that started meanwhile has set the mode it is going to.
            if (!token.isAlive() || m_loaded || m_switching) {
                return;
            }
            // Two showings in quick succession post two reads; the first answer sets m_loaded and
            // the second is then ignored.
            m_cloudMode = stored;
            m_loaded = true;
            notify();
        });
}

ModeFace ModeSwitchController::face() const
{
    if (m_cloudMode) {
        return ModeFace{"cloud.fill",
                        shellText("Cloud Mode"),
                        shellText("Managed by Sayvelo. No setup."),
                        planLabel(),
                        creditsText(),
                        true,
                        shellText("Switch to Local Mode")};
    }
    return ModeFace{"laptopcomputer",
                    shellText("Local Mode"),
                    shellText("Bring your own provider API keys."),
                    shellText("BYOK"),
                    shellText("configured in Settings"),
                    false,
                    shellText("Switch to Cloud Mode")};
}

std::string ModeSwitchController::planLabel() const
{
    const auto &usage = m_services.cloud.usage();
    if (usage && usage->plan == "pro") {
        return "Pro";
    }
    if (usage && usage->plan == "free") {
        return "Free";
    }
    // Reached without usage or with another plan name; the session alone then decides the label.
    return m_services.authState.session() ? "Free" : shellText("Signed out");
}

std::optional<std::string> ModeSwitchController::creditsText() const
{
    const auto &usage = m_services.cloud.usage();
    // Missing usage gives no text at all, whereas a balance of zero is still shown.
    if (!usage) {
        return std::nullopt;
    }
    return std::to_string(usage->creditBalance) + " " + shellText("credits");
}

bool ModeSwitchController::handleSwitch()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!canSwitch()) {
        return false;
    }
    // Set before either flow starts, so that a confirmation answered at once finds the flag up and
    // can clear it for good.
    m_switching = true;
    m_errorMessage.reset();
    notify();
    if (m_cloudMode) {
        switchToLocal();
    } else {
        switchToCloud();
    }
    // True says that a switch has begun, not that it succeeded; the outcome comes through the
    // observers.
    return true;
}

void ModeSwitchController::switchToLocal()
{
    m_confirm([this, token = m_tokens.token()](bool confirmed) {
        if (!token.isAlive()) {
            return;
        }
        // Declining writes nothing and does not dismiss, so the popover stays as it was.
        if (!confirmed) {
            m_switching = false;
            notify();
            return;
        }
        // The continuation can use `this` without a token of its own, because writeMode checks one
        // right before calling it.
        writeMode(false, [this] {
            m_cloudMode = false;
            m_services.select(SidebarSection::Settings);
            finish(true);
        });
    });
}

void ModeSwitchController::switchToCloud()
{
    writeMode(true, [this] {
        m_cloudMode = true;
        // Observers see the cloud face already while the bootstrap runs, with the switching flag
        // still up.
        notify();
        m_services.cloud.bootstrap([this, token = m_tokens.token()] {
            if (!token.isAlive()) {
                return;
            }
            // Read after the bootstrap, not before it, so a session that appeared or ended
            // meanwhile is taken into account.
            const auto session = m_services.authState.session();
            // Without a session there is no user to bind, so the flow opens the account section
            // and ends. The mode stays cloud.
            if (!session) {
                m_services.select(SidebarSection::Account);
                finish(true);
                return;
            }
            m_services.cloud.bindCurrentUser(*session, [this, token = m_tokens.token()] {
                // The popover closes only once the binding has answered.
                if (token.isAlive()) {
                    finish(true);
                }
            });
        });
    });
}

// The worker turns a failure into text, and an empty optional means the setting was written.
// `then` runs on the main queue, only after a successful write, and has to see to it that finish
// is called.
void ModeSwitchController::writeMode(bool cloud, std::function<void()> then)
{
    m_services.pool.postTaskAndReply(
        [&settings = m_services.settings, cloud]() -> std::optional<std::string> {
            try {
                settings.set(SettingKeys::cloudMode(), cloud);
                return std::nullopt;
            } catch (const SettingsError &error) {
                return error.userMessage();
            } catch (const std::exception &error) {
                return std::string(error.what());
            }
        },
        m_services.mainQueue,
        [this, token = m_tokens.token(), then = std::move(then)](std::optional<std::string> failure) {
            if (!token.isAlive()) {
                return;
            }
            if (failure) {
                // The message is set before finish, which notifies. Since `then` is not run, the
                // old mode stays in force, and passing false keeps the popover open to show the
                // text.
                m_errorMessage = formatText(shellText("Couldn't switch modes: %@"), {*failure});
                finish(false);
                return;
            }
            then();
        });
}

void ModeSwitchController::finish(bool close)
{
    m_switching = false;
    notify();
    // Dismissing comes last, after observers have seen the final state, and no member is touched
    // once it returns.
    if (close && m_dismiss) {
        m_dismiss();
    }
}

ModeSwitchController::ObserverId ModeSwitchController::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void ModeSwitchController::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void ModeSwitchController::notify()
{
    m_observers.notify();
}

} // namespace sayvelo
