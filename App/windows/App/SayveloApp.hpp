// The application object: the one environment, the delegate, the main windows and the tray item.
#pragma once

#include "App/QtAppPlatform.hpp"
#include "App/QtMainQueue.hpp"

#include <App/SingleInstance.hpp>
#include <Core/Log.hpp>

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class AppDelegate;
class AppEnvironment;
class MainWindow;
class QtWindowRegistry;
class TrayItem;
class TrayQuickActions;

/// Creates the main queue, then the one `AppEnvironment`, then the delegate and the tray item,
/// before any window is shown. Every main window runs the start-up jobs when it first shows (the
/// environment runs them once); becoming the active application raises the permission counter.
/// Main thread only, after the QApplication exists; one per process, owned by the entry.
class SayveloApp final : public QObject {
    Q_OBJECT
public:
    explicit SayveloApp(QObject *parent = nullptr);
    ~SayveloApp() override;

    /// Registers for forwarded requests on `socket`, finishes launching, opens the main window
    /// and routes the addresses this launch was given.
    void launch(const std::optional<std::filesystem::path> &socket,
                const std::vector<std::string> &urls,
                PeerUidCheck check = SingleInstance::sameUserOnly());

    /// Opens one more main window (several may be open) and returns it.
    MainWindow *openMainWindow();
    /// Shows, raises and activates the first main window.
    void bringMainWindowForward();
    /// Starts a toggle of dictation without waiting for it, as the menu and tray commands do.
    void toggleDictation();
    /// The standard about panel: name, version and build.
    void showAboutPanel();
    /// Opens the one Settings window (on its Account tab), centred over the main window shown
    /// (the active one first) or on the screen when none is, or, when it is open, brings it to
    /// the front as it stands.
    void showSettingsWindow();
    /// The Settings window while it is open, else none.
    QWidget *settingsWindow() const;

    AppEnvironment &env() const { return *m_env; }
    QtMainQueue &mainQueue() { return m_queue; }
    QtAppPlatform &platform() { return m_platform; }
    AppDelegate &delegate() const { return *m_delegate; }
    TrayItem &trayItem() const { return *m_trayItem; }
    TrayQuickActions &quickActions() const { return *m_quickActions; }
    QtWindowRegistry &windowRegistry() const { return *m_windows; }
    std::vector<MainWindow *> mainWindows() const;

private:
    /// The active main window, else the first one on screen, else none.
    MainWindow *shownMainWindow() const;

    QtMainQueue m_queue;
    QtAppPlatform m_platform;
    std::unique_ptr<AppEnvironment> m_env;
    AppDelegate *m_delegate;
    TrayItem *m_trayItem;
    QtWindowRegistry *m_windows;
    TrayQuickActions *m_quickActions;
    std::vector<std::unique_ptr<MainWindow>> m_mainWindows;
    QPointer<QWidget> m_settingsWindow;
    Logger m_log;
};

} // namespace sayvelo
