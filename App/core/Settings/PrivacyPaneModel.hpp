// The Privacy pane: telemetry, audio retention and the live state of the three permissions.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class PermissionsCoordinator;

/// One permission as its row shows it.
struct PermissionRowState {
    enum class Kind { Microphone, Accessibility, InputMonitoring };
    Kind kind;
    std::string label;
    std::string caption;
    bool granted = false;
    /// Shown under the caption; none for no note.
    std::optional<std::string> deniedNote;
    /// The title of the button shown while not granted.
    std::string actionTitle;
    friend bool operator==(const PermissionRowState &, const PermissionRowState &) = default;
};

/// One choice of the audio-retention menu.
struct RetentionOption {
    std::int64_t days;
    std::string label;
};

/// The two stored privacy values (stored only: nothing else reads them) and the permission rows,
/// computed afresh from the coordinator each time they are asked for. Main thread only; owned by
/// the pane.
class PrivacyPaneModel final : public SettingsPaneModel {
public:
    PrivacyPaneModel(SettingsStore &settings, SettingsWorker &worker,
                     PermissionsCoordinator &permissions);

    bool telemetry() const { return m_telemetry; }
    std::int64_t audioRetention() const { return m_audioRetention; }
    void load();
    void setTelemetry(bool on);
    void setAudioRetention(std::int64_t days);

    /// Microphone, Accessibility, Input Monitoring, as the coordinator answers now.
    std::vector<PermissionRowState> permissionRows() const;
    /// The row's "Open settings" action: asks the coordinator for that permission.
    void request(PermissionRowState::Kind kind);

    /// "Don't keep", 7, 14, 30, 60, 90 days, "Forever" (-1).
    static const std::vector<RetentionOption> &retentionOptions();

private:
    PermissionsCoordinator &m_permissions;
    bool m_telemetry = false;
    std::int64_t m_audioRetention = 30;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
