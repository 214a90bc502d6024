// A main window: its content, the application and dictation menus, and the start-up trigger.
#pragma once

#include <QMainWindow>

class QAction;

namespace sayvelo {

class AppEnvironment;

/// The "Sayvelo" window at 1080 × 720 by default, no smaller than its content allows, with
/// "About Sayvelo", "Settings…" (Ctrl+,) and "Toggle Dictation" (Alt+Space while the window has
/// focus; the global dictation hotkey is separate). Closing it only hides it, so the application
/// can bring it back. Main thread only; owned by the application object.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppEnvironment &env, QWidget *parent = nullptr);

    QAction *toggleDictationAction() const { return m_toggleDictation; }
    QAction *aboutAction() const { return m_about; }
    QAction *settingsAction() const { return m_settings; }

Q_SIGNALS:
    /// The window is on screen for the first time.
    void firstShown();
    void aboutRequested();
    void settingsRequested();
    void toggleDictationRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *m_about;
    QAction *m_settings;
    QAction *m_toggleDictation;
    bool m_wasShown = false;
};

} // namespace sayvelo
