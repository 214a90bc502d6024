// Connects the main window's mode row and account block to their popovers.
#pragma once

#include "Account/AnchoredPopover.hpp"

#include <Account/ModeSwitchController.hpp>

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

namespace sayvelo {

class MainShell;

/// What the two popovers read. All outlive the main window.
struct AccountPopoverServices {
    SettingsStore &settings;
    CloudAccount &cloud;
    AuthState &authState;
    MainQueue &mainQueue;
    ThreadPool &pool;
    /// The running version, shown in the profile popover's footer.
    std::string version;
};

/// Opens the mode popover above the sidebar's mode row and the profile popover beside its
/// account block, one at a time, each built anew for every showing. The mode switch runs in a
/// controller that lives as long as the window, so a switch goes on when its popover closes;
/// the confirmation alert is window-modal over the main window. When the mode popover closes
/// the sidebar reads the stored mode again. Main thread only; owned by the shell.
class AccountPopovers : public QObject {
    Q_OBJECT
public:
    /// `confirm` replaces the alert (tests); empty shows the real one.
    AccountPopovers(MainShell &shell, AccountPopoverServices services,
                    ModeSwitchController::Confirm confirm = {});
    ~AccountPopovers() override;

    ModeSwitchController &modeSwitch() { return *m_modeSwitch; }
    /// The popover shown now, if any.
    AnchoredPopover *popover() const { return m_popover; }

    void showModePopover();
    void showProfilePopover();

private:
    void confirmSwitchToLocal(std::function<void(bool)> answer);

    MainShell &m_shell;
    AccountPopoverServices m_services;
    std::unique_ptr<ModeSwitchController> m_modeSwitch;
    QPointer<AnchoredPopover> m_popover;
};

} // namespace sayvelo
