// The Cloud/Local mode popover's state and its switch between the two modes.
#pragma once

#include "App/AccountServices.hpp"
#include "Shell/ObserverList.hpp"
#include "Shell/SidebarSection.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class AuthState;
class MainQueue;
class SettingsStore;
class ThreadPool;

/// What the popover draws for the mode it shows.
struct ModeFace {
    std::string symbol;
    std::string title;
    std::string description;
    std::string planLeft;
    /// The credit figure in Cloud Mode (none until usage has arrived), or the BYOK note.
    std::optional<std::string> planRight;
    /// The credit figure is drawn in monospaced digits.
    bool planRightIsFigure = false;
    std::string switchTitle;
    friend bool operator==(const ModeFace &, const ModeFace &) = default;
};

/// The services a switch uses; all outlive the controller.
struct ModeSwitchServices {
    SettingsStore &settings;
    CloudAccount &cloud;
    AuthState &authState;
    MainQueue &mainQueue;
    ThreadPool &pool;
    /// Moves the main window to a section.
    std::function<void(SidebarSection)> select;
};

/// Reads "cloud.enabled" each time the popover is shown and switches to the other mode on
/// request. Going local asks first (`confirm`); going to the cloud registers the device and
/// binds it to the signed-in account, or opens the Account page when nobody is signed in. A
/// switch is refused until the stored mode has been read and while another switch runs; a
/// failed write of the mode is shown and leaves the stored mode in place, with the selection
/// and the popover as they were. The flow belongs to the controller, not to the popover: it goes
/// on when the popover closes (an alert opening over it, a click elsewhere), and `dismiss` then
/// finds nothing to close. Main thread only; owned by the main window's wiring.
class ModeSwitchController {
public:
    using ObserverId = ObserverList<>::Id;
    /// Shows the confirmation and calls `answer` once with true when "Switch to Local" was chosen.
    using Confirm = std::function<void(std::function<void(bool)> answer)>;

    ModeSwitchController(ModeSwitchServices services, Confirm confirm);
    ~ModeSwitchController();
    ModeSwitchController(const ModeSwitchController &) = delete;
    ModeSwitchController &operator=(const ModeSwitchController &) = delete;

    /// The popover opened: reads the stored mode again, unless a switch is running (then the
    /// popover shows that switch's mode).
    void popoverShown();
    /// Called at the end of a switch to close the popover; replaced by each popover shown.
    void setDismiss(std::function<void()> dismiss) { m_dismiss = std::move(dismiss); }

    bool cloudMode() const { return m_cloudMode; }
    bool isLoaded() const { return m_loaded; }
    bool isSwitching() const { return m_switching; }
    /// Whether the switch button acts now.
    bool canSwitch() const { return m_loaded && !m_switching; }
    /// Why the last switch did not happen; cleared when the next one starts or the popover opens.
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }

    ModeFace face() const;
    /// "Pro" or "Free" for those exact plans; otherwise "Signed out" or, signed in, "Free".
    std::string planLabel() const;
    /// "<balance> credits", no grouping, the sign kept; none without usage.
    std::optional<std::string> creditsText() const;

    /// Switches to the other mode; false (and nothing happens) when `canSwitch` is false.
    bool handleSwitch();

    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void switchToLocal();
    void switchToCloud();
    /// Writes the mode on the pool, then `then()` on success or the failure shown and the switch
    /// ended.
    void writeMode(bool cloud, std::function<void()> then);
    void finish(bool close);
    void notify();

    ModeSwitchServices m_services;
    Confirm m_confirm;
    std::function<void()> m_dismiss;
    bool m_cloudMode = true;
    bool m_loaded = false;
    bool m_switching = false;
    std::optional<std::string> m_errorMessage;
    CloudAccount::ObserverId m_cloudObserver = 0;
    std::uint64_t m_authObserver = 0;
    ObserverList<> m_observers;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
