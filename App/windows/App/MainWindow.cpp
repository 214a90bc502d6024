// The main window frame around the content.
#include "App/MainWindow.hpp"

#include "App/MainWindowContent.hpp"

#include <DesignSystem/SayveloColor.hpp>

#include <QAction>
#include <QMenuBar>

namespace sayvelo {

// Builds the whole window in one pass: content first, then the menu bar's colours, then the menus.
// Each menu action only re-emits its trigger as a signal of the window, so whoever creates the
// window must connect those signals for About, Settings, Quit and dictation to do anything.
// Showing the window later adds one more signal, sent once per window.
MainWindow::MainWindow(AppEnvironment &env, QWidget *parent) : QMainWindow(parent)
{
    setObjectName("sayvelo-main");
    setWindowTitle("Sayvelo");
    setCentralWidget(createMainWindowContent(env, this));
    resize(1080, 720);

    // The menu bar sits on the window's paper, not on the style's grey.
    QPalette barPalette = menuBar()->palette();
    barPalette.setColor(QPalette::Window, SayveloColor::paper.color());
    barPalette.setColor(QPalette::Button, SayveloColor::paper.color());
    barPalette.setColor(QPalette::WindowText, SayveloColor::ink.color());
    barPalette.setColor(QPalette::ButtonText, SayveloColor::ink.color());
    menuBar()->setPalette(barPalette);
    // Has Qt fill the bar from the palette's Window colour before the bar paints itself; otherwise
    // the fill is left to the style.
    menuBar()->setAutoFillBackground(true);

    auto *appMenu = menuBar()->addMenu("Sayvelo");
    m_about = appMenu->addAction("About Sayvelo");
    m_about->setObjectName("aboutAction");
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::aboutRequested);
    appMenu->addSeparator();
    m_settings = appMenu->addAction(QStringLiteral("Settings\u2026"));
    m_settings->setObjectName("settingsAction");
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    appMenu->addSeparator();
    auto *quit = appMenu->addAction("Quit Sayvelo");
    quit->setObjectName("quitAction");
    // The standard key follows the platform and may be empty there, unlike the fixed Ctrl+comma
    // above.
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    auto *dictationMenu = menuBar()->addMenu("Dictation");
    m_toggleDictation = dictationMenu->addAction("Toggle Dictation");
    m_toggleDictation->setObjectName("toggleDictationAction");
    // Only while this window has focus: most X11 window managers keep Alt+Space for the
    // window menu, and dictation has its own global hotkey.
    m_toggleDictation->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    m_toggleDictation->setShortcutContext(Qt::WindowShortcut);
    connect(m_toggleDictation, &QAction::triggered, this, &MainWindow::toggleDictationRequested);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_wasShown) {
        // Show events come again when a hidden or minimised window returns, so the flag limits the
        // signal to the first. It is set before emitting, so a slot that causes another show event
        // cannot trigger the signal twice.
        m_wasShown = true;
        Q_EMIT firstShown();
    }
}

} // namespace sayvelo
