// Alerts as message boxes over the main window.
#include "App/QtAppPlatform.hpp"

#include "Updater/QtUpdateAlertPresenter.hpp"

#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/NotificationOverlays.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>
#include <TextInjectionKitQt/QtClipboardPasteboard.hpp>

#include <QMessageBox>
#include <QWidget>

namespace sayvelo {

// Hands out newly made clipboard, overlay and alert presenter objects, each owned by the caller,
// and holds alerts back until a main window is known. An alert goes straight to a message box when
// that window exists; otherwise it waits in a list that the first reported window empties.
QtAppPlatform::QtAppPlatform(MainQueue &mainQueue, std::function<void()> activate)
    : m_mainQueue(mainQueue), m_activate(std::move(activate))
{
}

std::unique_ptr<Pasteboard> QtAppPlatform::makePasteboard()
{
    return std::make_unique<QtClipboardPasteboard>();
}

std::unique_ptr<UpdateAlertPresenter> QtAppPlatform::makeUpdateAlertPresenter()
{
    return std::make_unique<QtUpdateAlertPresenter>();
}

std::unique_ptr<DictationOverlay> QtAppPlatform::makeFloatingPanel()
{
    auto panel = std::make_unique<DictationOverlayPanel>();
    // Ownership leaves with the return, so this plain pointer is kept to reach the panel later;
    // another call would redirect it to the newer panel.
    m_dictationPanel = panel.get();
    return panel;
}

void QtAppPlatform::showDictationOnPanel(DictationCoordinator &coordinator)
{
    // Before a panel has been made the request is dropped, not remembered, so the panel must be
    // made first.
    if (m_dictationPanel) {
        m_dictationPanel->showDictation(coordinator);
    }
}

std::unique_ptr<TranscriptionPreviewPresenter> QtAppPlatform::makeTranscriptionPreview(Clock &clock)
{
    return std::make_unique<TranscriptionPreviewOverlay>(m_mainQueue, clock);
}

std::unique_ptr<AppSurface> QtAppPlatform::makeMeetingNotifier()
{
    return std::make_unique<MeetingNotificationOverlay>();
}

std::unique_ptr<AppSurface> QtAppPlatform::makeUpdateNotifier()
{
    return std::make_unique<UpdateNotificationOverlay>();
}

void QtAppPlatform::presentAlert(const AppAlert &alert)
{
    // The guarded pointer turns null when the window is destroyed, after which alerts queue again
    // until another window is reported.
    if (m_mainWindow) {
        show(alert);
    } else {
        m_pending.push_back(alert);
    }
}

void QtAppPlatform::activateApplication()
{
    if (m_activate) {
        m_activate();
    }
}

void QtAppPlatform::mainWindowShown(QWidget *window)
{
    if (m_mainWindow) {
        return;
    }
    m_mainWindow = window;
    // The list is taken over before showing, so it is already empty while the boxes open, in the
    // order the alerts arrived.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (const auto &alert : pending) {
        show(alert);
    }
}

void QtAppPlatform::show(const AppAlert &alert)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(alert.title),
                                QString::fromStdString(alert.message), QMessageBox::Ok,
                                m_mainWindow);
    box->setObjectName("appAlert");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Returns at once instead of waiting for an answer, so several waiting alerts can be open
    // together.
    box->open();
    // A closed box deletes itself and its entry here turns null, but the entry stays.
    m_shown.emplace_back(box);
}

} // namespace sayvelo
