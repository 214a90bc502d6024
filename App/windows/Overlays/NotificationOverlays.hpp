// Panels kept ready for meeting and update notifications; nothing shows them yet.
#pragma once

#include <App/AppPlatform.hpp>

#include <memory>

namespace sayvelo {

class FloatingPanel;

/// A 360 × 150 floating panel without content, never shown. Main thread only; owned by the
/// composition root.
class MeetingNotificationOverlay final : public AppSurface {
public:
    MeetingNotificationOverlay();
    ~MeetingNotificationOverlay() override;
    FloatingPanel &panel() const { return *m_panel; }

private:
    std::unique_ptr<FloatingPanel> m_panel;
};

/// A 340 × 100 floating panel without content, never shown. Main thread only; owned by the
/// composition root.
class UpdateNotificationOverlay final : public AppSurface {
public:
    UpdateNotificationOverlay();
    ~UpdateNotificationOverlay() override;
    FloatingPanel &panel() const { return *m_panel; }

private:
    std::unique_ptr<FloatingPanel> m_panel;
};

} // namespace sayvelo
