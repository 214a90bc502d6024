// The tray icon and its menu.
#include "App/TrayItem.hpp"

#include <DesignSystem/SymbolIcon.hpp>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace sayvelo {

// Turns tray input into signals and carries out none of the commands itself; the owner connects
// them. Menu entries each forward to one signal, and a plain click on the icon emits the panel
// request.
TrayItem::TrayItem(QObject *parent)
    : QObject(parent), m_menu(new QMenu), m_icon(new QSystemTrayIcon(this))
{
    m_menu->setObjectName("trayMenu");
    auto addAction = [this](const char *name, const QString &text, auto signal) {
        auto *action = m_menu->addAction(text);
        action->setObjectName(name);
        // Connects signal to signal, so a triggered entry is re-emitted directly; the checked flag
        // is dropped because the target takes no argument.
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    addAction("trayToggleDictation", "Toggle Dictation", &TrayItem::toggleDictationRequested);
    m_menu->addSeparator();
    addAction("trayOpenMainWindow", "Open Sayvelo", &TrayItem::openMainWindowRequested);
    addAction("traySettings", QStringLiteral("Settings\u2026"), &TrayItem::settingsRequested);
    addAction("trayAbout", "About Sayvelo", &TrayItem::aboutRequested);
    m_menu->addSeparator();
    addAction("trayQuit", "Quit Sayvelo", &TrayItem::quitRequested);

    m_icon->setIcon(SymbolIcon::icon("mic.circle"));
    m_icon->setToolTip("Sayvelo");
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Double clicks, middle clicks and context requests arrive here too and are ignored.
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT panelRequested();
        }
    });
    m_icon->show();
}

TrayItem::~TrayItem()
{
    // The menu was created without a parent, and setContextMenu does not take ownership, so it is
    // freed here; the icon is a child.
    delete m_menu;
}

} // namespace sayvelo
