// Showing the two sidebar popovers and the confirmation alert.
#include "Account/AccountPopovers.hpp"

#include "Account/AnchoredPopover.hpp"
#include "Account/ModeSwitcherPopover.hpp"
#include "Account/ProfilePopover.hpp"
#include "Main/MainShell.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/ModeRow.hpp"
#include "Main/ProfileBlock.hpp"

#include <Shell/SidebarText.hpp>

#include <QMessageBox>
#include <QPushButton>

namespace sayvelo {

// Opens a popover when the sidebar's mode row or account block is clicked, and supplies the alert
// that asks before a switch to Local Mode. Both openers take the same path: find the anchor in the
// sidebar, dismiss the popover still open, build new content and wrap it in an AnchoredPopover,
// which shows itself. m_popover follows the latest panel without keeping it alive, since a panel
// deletes itself after closing. One mode switch controller serves successive mode popovers, and
// its dismiss callback is replaced at each showing.
AccountPopovers::AccountPopovers(MainShell &shell, AccountPopoverServices services,
                                 ModeSwitchController::Confirm confirm)
    : QObject(&shell), m_shell(shell), m_services(std::move(services))
{
    if (!confirm) {
        confirm = [this](std::function<void(bool)> answer) { confirmSwitchToLocal(std::move(answer)); };
    }
    m_modeSwitch = std::make_unique<ModeSwitchController>(
        ModeSwitchServices{m_services.settings, m_services.cloud, m_services.authState,
                           m_services.mainQueue, m_services.pool,
                           [&shell](SidebarSection section) { shell.model().select(section); }},
        std::move(confirm));
    connect(&shell, &MainShell::modeRowClicked, this, &AccountPopovers::showModePopover);
    connect(&shell, &MainShell::profileClicked, this, &AccountPopovers::showProfilePopover);
}

// The panel is deleted here, while the controller its content was built with still exists;
// m_modeSwitch itself goes after this body. Deleting the panel directly does not emit closed(), so
// the sidebar is not read during teardown.
AccountPopovers::~AccountPopovers()
{
    m_modeSwitch->setDismiss(nullptr);
    delete m_popover;
}

void AccountPopovers::showModePopover()
{
    MainSidebar *sidebar = m_shell.sidebar();
    ModeRow *anchor = sidebar ? sidebar->findChild<ModeRow *>() : nullptr;
    // Checked before the old popover is dismissed, so without a mode row nothing changes on
    // screen.
    if (!anchor) {
        return;
    }
    // dismiss() emits closed() before it returns, so the old panel's handlers have run by the time
    // the new one is built.
    if (m_popover) {
        m_popover->dismiss();
    }
    auto *content = new ModeSwitcherPopover(*m_modeSwitch);
    auto *popover = new AnchoredPopover(content, anchor, PopoverEdge::Above);
    m_popover = popover;
    // The controller can outlast this panel, so the callback holds a QPointer, which turns null
    // once the panel is deleted. It names this panel and not m_popover, so a switch that ends
    // later cannot close a profile popover opened meanwhile.
    m_modeSwitch->setDismiss([popover = QPointer(popover)] {
        if (popover) {
            popover->dismiss();
        }
    });
    // The row reads the stored mode when the popover opens and again when it closes, so a
    // switch made in it (or anywhere else meanwhile) shows in the row.
    connect(popover, &AnchoredPopover::closed, this, [this] {
        if (MainSidebar *sidebar = m_shell.sidebar()) {
            sidebar->model().readCloudMode();
        }
    });
    sidebar->model().readCloudMode();
    m_modeSwitch->popoverShown();
    // The constructor has already placed the panel; this sizes and places it again after
    // popoverShown(), in case the content changed.
    popover->reposition();
}

void AccountPopovers::showProfilePopover()
{
    MainSidebar *sidebar = m_shell.sidebar();
    ProfileBlock *anchor = sidebar ? sidebar->findChild<ProfileBlock *>() : nullptr;
    if (!anchor) {
        return;
    }
    if (m_popover) {
        m_popover->dismiss();
    }
    // The content needs its close callback before the panel around it exists. The callback
    // therefore shares this holder, which is filled in once the panel is built.
    auto popoverHandle = std::make_shared<QPointer<AnchoredPopover>>();
    auto *content = new ProfilePopover(
        m_services.authState, QString::fromStdString(m_services.version),
        [this](SidebarSection section) { m_shell.model().select(section); },
        [popoverHandle] {
            if (*popoverHandle) {
                (*popoverHandle)->dismiss();
            }
        });
    auto *popover = new AnchoredPopover(content, anchor, PopoverEdge::Trailing);
    *popoverHandle = popover;
    m_popover = popover;
}

// Returns as soon as the alert is open; the answer arrives later through finished. It is true only
// for the "Switch to Local" button. Escape counts as Cancel, the one button with the reject role.
void AccountPopovers::confirmSwitchToLocal(std::function<void(bool)> answer)
{
    // Window-modal over the main window, not the popover: the popover may close meanwhile.
    auto *alert = new QMessageBox(QMessageBox::Warning,
                                  QString::fromStdString(shellText("Switch to Local Mode?")),
                                  QString::fromStdString(shellText("Switch to Local Mode?")),
                                  QMessageBox::NoButton, m_shell.window());
    alert->setObjectName(QStringLiteral("switchToLocalAlert"));
    alert->setInformativeText(QString::fromStdString(shellText(
        "Your Sayvelo Cloud subscription stays active \u2014 you can flip back anytime. In Local "
        "Mode, Sayvelo uses provider API keys that you paste into Settings. Chat and dictation "
        "won't work again until you configure at least one provider.")));
    auto *confirm = alert->addButton(QString::fromStdString(shellText("Switch to Local")),
                                     QMessageBox::AcceptRole);
    alert->addButton(QString::fromStdString(shellText("Cancel")), QMessageBox::RejectRole);
    alert->setDefaultButton(static_cast<QPushButton *>(confirm));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, alert,
            [alert, confirm, answer = std::move(answer)](int) {
                answer(alert->clickedButton() == confirm);
            });
    alert->open();
}

} // namespace sayvelo
