// Opening the quick-actions panel from the tray icon, at the icon or at the pointer.
#pragma once

#include "Tray/QuickActionsPanel.hpp"

#include <Core/Log.hpp>

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

class QPoint;
class QRect;
class QSize;

namespace sayvelo {

class DictationControl;
class QtWindowRegistry;
class TrayItem;

/// Shows the quick-actions panel when the tray icon is activated: beside the icon when the tray
/// tells where it is, else at the pointer. Without a tray host it logs "tray.unavailable" and
/// the application carries on. "Open Sayvelo" brings the first window that can become main
/// forward through the registry. Main thread only; owned by the application object; borrows
/// the tray item, dictation control and registry.
class TrayQuickActions final : public QObject {
    Q_OBJECT
public:
    TrayQuickActions(TrayItem &tray, DictationControl &dictation, QtWindowRegistry &windows,
                     std::optional<std::string> shortVersion, QObject *parent = nullptr);
    ~TrayQuickActions() override;

    /// Opens the panel as a tray activation does.
    void showPanel();
    /// The panel, once it has been opened.
    QuickActionsPanel *panel() const { return m_panel; }

    /// Where the panel's top-left corner goes: under the icon (above it when the icon sits in
    /// the lower half of the screen), its leading edge at the icon's, kept inside `screen`; at
    /// the pointer when `icon` is empty.
    static QPoint panelPosition(const QRect &icon, const QPoint &pointer, const QSize &panel,
                                const QRect &screen);

Q_SIGNALS:
    void quitRequested();

private:
    TrayItem &m_tray;
    DictationControl &m_dictation;
    QtWindowRegistry &m_windows;
    std::optional<std::string> m_shortVersion;
    QPointer<QuickActionsPanel> m_panel;
    Logger m_log;
};

} // namespace sayvelo
