// The application's item in the desktop's system tray, with its menu.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace sayvelo {

/// The "mic.circle" tray icon; its menu toggles dictation, opens the main window or the Settings
/// window, shows the about panel and quits; a left click asks for the quick-actions panel. Main
/// thread only; owned by the application object.
class TrayItem final : public QObject {
    Q_OBJECT
public:
    explicit TrayItem(QObject *parent = nullptr);
    ~TrayItem() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }

Q_SIGNALS:
    void toggleDictationRequested();
    void openMainWindowRequested();
    void settingsRequested();
    void aboutRequested();
    void quitRequested();
    /// The icon was activated (a left click): the quick-actions panel should open.
    void panelRequested();

private:
    QMenu *m_menu;
    QSystemTrayIcon *m_icon;
};

} // namespace sayvelo
