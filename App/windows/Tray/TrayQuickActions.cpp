// Placing and opening the quick-actions panel.
#include "Tray/TrayQuickActions.hpp"

#include "App/TrayItem.hpp"
#include "Tray/QtWindowRegistry.hpp"
#include "Tray/QuickActionsPanel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

namespace sayvelo {

// Opens one lazily built panel each time the tray item asks for it, and places it by pure
// geometry. The constructor ties the tray's request to `showPanel()`, which creates the panel
// once, sizes it, finds a screen and passes the rectangles to `panelPosition()`. The panel's
// signals lead to the window registry and to this object's own quit signal.
TrayQuickActions::TrayQuickActions(TrayItem &tray, DictationControl &dictation,
                                   QtWindowRegistry &windows,
                                   std::optional<std::string> shortVersion, QObject *parent)
    : QObject(parent), m_tray(tray), m_dictation(dictation), m_windows(windows),
      m_shortVersion(std::move(shortVersion)), m_log(Log::make("TrayQuickActions"))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        m_log->warn("tray.unavailable");
    }
    connect(&m_tray, &TrayItem::panelRequested, this, &TrayQuickActions::showPanel);
}

// The panel is built without a parent widget, so nothing else deletes it with this object.
// Deleting a null pointer does nothing if it was never opened.
TrayQuickActions::~TrayQuickActions() { delete m_panel; }

void TrayQuickActions::showPanel()
{
    if (!m_panel) {
        m_panel = new QuickActionsPanel(m_dictation, m_shortVersion);
        connect(m_panel, &QuickActionsPanel::openMainWindowRequested, this,
                [this] { m_windows.bringFirstMainWindowForward(); });
        connect(m_panel, &QuickActionsPanel::quitRequested, this,
                &TrayQuickActions::quitRequested);
    }
    // The size must be settled first, because the position is worked out from it.
    m_panel->adjustSize();
    const QRect icon = m_tray.icon()->geometry();
    const QPoint pointer = QCursor::pos();
    const QScreen *screen = QGuiApplication::screenAt(icon.isEmpty() ? pointer : icon.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen ? screen->availableGeometry() : QRect();
    m_panel->move(panelPosition(icon, pointer, m_panel->size(), area));
    m_panel->show();
    m_panel->raise();
}

QPoint TrayQuickActions::panelPosition(const QRect &icon, const QPoint &pointer, const QSize &panel,
                                       const QRect &screen)
{
    QPoint at = pointer;
    if (!icon.isEmpty()) {
        const bool below = screen.isEmpty() || icon.center().y() < screen.center().y();
        at = QPoint(icon.left(), below ? icon.bottom() + 1 : icon.top() - panel.height());
    }
    if (screen.isEmpty()) {
        return at;
    }
    // `QRect::right()` is left + width - 1, hence the + 1: on a 1920-wide screen at 0 a 260-wide
    // panel stops at x = 1660. The inner max keeps the upper bound from falling below the lower
    // one, which `std::clamp` requires, when the panel is wider than the screen.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height())));
    return at;
}

} // namespace sayvelo
