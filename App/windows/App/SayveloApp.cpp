// Building the application's objects in order and connecting the commands.
#include "App/SayveloApp.hpp"

#include "App/AppDelegate.hpp"
#include "App/MainWindow.hpp"
#include "App/TrayItem.hpp"
#include "App/WindowPlacement.hpp"
#include "Settings/SettingsRegistration.hpp"
#include "Tray/QtWindowRegistry.hpp"
#include "Tray/TrayQuickActions.hpp"

#include <App/AppEnvironment.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Home/DictationControl.hpp>
#include <Support/AppVersion.hpp>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace sayvelo {

// The constructor builds the environment over the queue and platform members, then wires the tray
// item and quick actions to it. Tray and main window commands end in the same few methods here, so
// both behave alike. A launch runs the delegate's two phases, opens a main window and only then
// routes addresses. Main windows stay in one list, cleared only by the destructor, and its first
// entry is the one brought forward.
SayveloApp::SayveloApp(QObject *parent)
    : QObject(parent), m_platform(m_queue, [this] { bringMainWindowForward(); }),
      m_log(Log::make("SayveloApp"))
{
    // Set before any window or tray item exists; the about panel later reads this icon back for
    // its picture.
    QApplication::setWindowIcon(SymbolIcon::icon("mic.circle"));
    // The environment is handed the queue and the platform, which are declared before it in the
    // class and so are destroyed after it.
    m_env = std::make_unique<AppEnvironment>(m_queue, m_platform);
    m_platform.showDictationOnPanel(m_env->coordinator());
    m_delegate = new AppDelegate(
        *m_env, [this] { bringMainWindowForward(); }, this);
    m_windows = new QtWindowRegistry(this);
    m_trayItem = new TrayItem(this);
    // Built last because it takes the tray item, the environment's dictation control and the
    // window registry, which must exist by now.
    m_quickActions = new TrayQuickActions(*m_trayItem, m_env->dictationControl(), *m_windows,
                                          appShortVersion(), this);
    connect(m_quickActions, &TrayQuickActions::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_trayItem, &TrayItem::toggleDictationRequested, this, &SayveloApp::toggleDictation);
    connect(m_trayItem, &TrayItem::openMainWindowRequested, this,
            &SayveloApp::bringMainWindowForward);
    connect(m_trayItem, &TrayItem::aboutRequested, this, &SayveloApp::showAboutPanel);
    connect(m_trayItem, &TrayItem::settingsRequested, this, &SayveloApp::showSettingsWindow);
    connect(m_trayItem, &TrayItem::quitRequested, qApp, &QCoreApplication::quit);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Only the change to active counts; going inactive, hidden or suspended is
                // ignored.
                if (state == Qt::ApplicationActive) {
                    m_env->applicationDidBecomeActive();
                }
            });
}

SayveloApp::~SayveloApp()
{
    // Its panes borrow the environment's services.
    delete m_settingsWindow;
    // Deleted by hand because it was given the environment's dictation control: left to the
    // QObject base, it would go only after the members, the environment included, were destroyed.
    delete m_quickActions;
    // These windows were built over the environment too, so they go while it is still alive.
    m_mainWindows.clear();
}

void SayveloApp::launch(const std::optional<std::filesystem::path> &socket,
                        const std::vector<std::string> &urls, PeerUidCheck check)
{
    m_delegate->applicationWillFinishLaunching(socket, std::move(check));
    m_delegate->applicationDidFinishLaunching();
    openMainWindow();
    // Addresses come after the window is opened, because bringing a window forward does nothing
    // while the list is empty.
    if (!urls.empty()) {
        m_delegate->open(urls);
    }
}

MainWindow *SayveloApp::openMainWindow()
{
    auto window = std::make_unique<MainWindow>(*m_env);
    auto *raw = window.get();
    // Connected before the window is shown below, so that its first showing cannot be missed.
    connect(raw, &MainWindow::firstShown, this, [this, raw] {
        m_platform.mainWindowShown(raw);
        m_env->runStartupJobs();
    });
    connect(raw, &MainWindow::aboutRequested, this, &SayveloApp::showAboutPanel);
    connect(raw, &MainWindow::settingsRequested, this, &SayveloApp::showSettingsWindow);
    connect(raw, &MainWindow::toggleDictationRequested, this, &SayveloApp::toggleDictation);
    connect(raw, &MainWindow::quitRequested, qApp, &QCoreApplication::quit);
    // The list owns the window from here. The raw pointer stays good when the list grows, since
    // only the smart pointers move, not the windows.
    m_mainWindows.push_back(std::move(window));
    raw->show();
    return raw;
}

void SayveloApp::bringMainWindowForward()
{
    if (m_mainWindows.empty()) {
        return;
    }
    // The front entry is the window opened first, whichever one is active now.
    auto *window = m_mainWindows.front().get();
    window->show();
    window->raise();
    window->activateWindow();
}

void SayveloApp::toggleDictation()
{
    // Each command starts its own toggle and does not wait for it.
    m_env->coordinator().toggleFromMenuBar().detach();
}

void SayveloApp::showAboutPanel()
{
    // With no main window the panel simply has no parent.
    QWidget *parent = m_mainWindows.empty() ? nullptr : m_mainWindows.front().get();
    auto *box = new QMessageBox(parent);
    box->setObjectName("aboutPanel");
    box->setWindowTitle("About Sayvelo");
    box->setTextFormat(Qt::PlainText);
    box->setText("Sayvelo");
    box->setInformativeText(
        QString::fromStdString("Version " + appShortVersion() + " (" + appBuildNumber() + ")"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    // The box is on the heap and nothing here keeps a pointer to it, so closing it must free it;
    // open() returns at once without waiting for an answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void SayveloApp::showSettingsWindow()
{
    // The pointer is a QPointer, so it is null both before the first use and after the window has
    // been destroyed. Placement happens only on creation, which leaves a window the user has moved
    // where it is.
    if (!m_settingsWindow) {
        m_settingsWindow = makeSettingsWindow(*m_env);
        // Without a position of its own it opened at the screen's top-left corner.
        placeCentred(*m_settingsWindow, shownMainWindow());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

QWidget *SayveloApp::settingsWindow() const
{
    return m_settingsWindow;
}

// Picks the window that Settings is centred over. With the first window minimized, the second
// visible and the third active, the first is skipped, the second is remembered and the third is
// returned; were none active, the second would be.
MainWindow *SayveloApp::shownMainWindow() const
{
    MainWindow *shown = nullptr;
    for (const auto &window : m_mainWindows) {
        if (!window->isVisible() || window->isMinimized()) {
            continue;
        }
        if (window->isActiveWindow()) {
            return window.get();
        }
        // Keeps the first candidate; later visible windows do not replace it.
        shown = shown ? shown : window.get();
    }
    return shown;
}

std::vector<MainWindow *> SayveloApp::mainWindows() const
{
    std::vector<MainWindow *> out;
    for (const auto &window : m_mainWindows) {
        out.push_back(window.get());
    }
    return out;
}

} // namespace sayvelo
