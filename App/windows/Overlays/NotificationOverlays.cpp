// The two notification panels that stand ready.
#include "Overlays/NotificationOverlays.hpp"

#include "Overlays/FloatingPanel.hpp"

#include <Overlays/OverlayGeometry.hpp>

namespace sayvelo {

// Each overlay creates and names a fixed-size floating panel and owns it through a `unique_ptr`;
// nothing here shows it.
MeetingNotificationOverlay::MeetingNotificationOverlay()
    : m_panel(std::make_unique<FloatingPanel>(
          QSize(int(kMeetingNotifierWidth), int(kMeetingNotifierHeight))))
{
    m_panel->setObjectName("meetingNotificationPanel");
}

// Defined here, where `FloatingPanel` is a complete type; the `unique_ptr` cannot delete the type
// its header only declares.
MeetingNotificationOverlay::~MeetingNotificationOverlay() = default;

UpdateNotificationOverlay::UpdateNotificationOverlay()
    : m_panel(std::make_unique<FloatingPanel>(
          QSize(int(kUpdateNotifierWidth), int(kUpdateNotifierHeight))))
{
    m_panel->setObjectName("updateNotificationPanel");
}

UpdateNotificationOverlay::~UpdateNotificationOverlay() = default;

} // namespace sayvelo
