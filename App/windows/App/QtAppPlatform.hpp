// The window layer's part of the composition root: clipboard, panels, alerts and activation.
#pragma once

#include <App/AppPlatform.hpp>
#include <Core/MainQueue.hpp>

#include <QPointer>

#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

namespace sayvelo {

class DictationCoordinator;
class DictationOverlayPanel;

/// Gives the environment the system clipboard and the floating panels, shows its alerts (each once, over the first main
/// window, as soon as there is one) and brings the application forward through the application
/// object. Main thread only; owned by the application object.
class QtAppPlatform final : public AppPlatform {
public:
    /// The preview's countdown comes back through `mainQueue`, which must outlive the platform.
    QtAppPlatform(MainQueue &mainQueue, std::function<void()> activate);

    std::unique_ptr<Pasteboard> makePasteboard() override;
    std::unique_ptr<UpdateAlertPresenter> makeUpdateAlertPresenter() override;
    std::unique_ptr<DictationOverlay> makeFloatingPanel() override;
    std::unique_ptr<TranscriptionPreviewPresenter> makeTranscriptionPreview(Clock &clock) override;
    std::unique_ptr<AppSurface> makeMeetingNotifier() override;
    std::unique_ptr<AppSurface> makeUpdateNotifier() override;
    void presentAlert(const AppAlert &alert) override;
    void activateApplication() override;

    /// The dictation panel made by `makeFloatingPanel` shows `coordinator`'s state and levels.
    void showDictationOnPanel(DictationCoordinator &coordinator);
    /// A main window is on screen: alerts waiting for one are shown over it.
    void mainWindowShown(QWidget *window);
    /// The alerts shown so far, for tests.
    const std::vector<QPointer<QMessageBox>> &shownAlertsForTesting() const { return m_shown; }

private:
    void show(const AppAlert &alert);

    MainQueue &m_mainQueue;
    std::function<void()> m_activate;
    // Owned by the environment; only used while it lives.
    DictationOverlayPanel *m_dictationPanel = nullptr;
    QPointer<QWidget> m_mainWindow;
    std::vector<AppAlert> m_pending;
    std::vector<QPointer<QMessageBox>> m_shown;
};

} // namespace sayvelo
