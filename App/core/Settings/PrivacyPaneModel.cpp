// The Privacy pane's settings and permission rows.
#include "Settings/PrivacyPaneModel.hpp"

#include "Permissions/PermissionsCoordinator.hpp"

#include <SettingsKit/SettingKeys.hpp>

namespace sayvelo {

// Holds two stored privacy values and describes three permissions by asking the coordinator at the
// moment of the call. load() fetches both values on the worker and applies them together on the
// main thread, and the setters show a value at once and queue its write. Permission answers are
// not cached and request() does not notify, so a caller has to ask for permissionRows() again to
// see a change.
PrivacyPaneModel::PrivacyPaneModel(SettingsStore &settings, SettingsWorker &worker,
                                   PermissionsCoordinator &permissions)
    : SettingsPaneModel(settings, worker), m_permissions(permissions)
{
}

void PrivacyPaneModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Carries both values in one result, so listeners are notified once and never see one new
    // value beside an old one.
    struct Loaded {
        bool telemetry;
        std::int64_t retention;
    };
    loadFromStore(
        [](const SettingsStore &settings) {
            Loaded loaded{};
            loaded.telemetry = settings.get(SettingKeys::telemetryEnabled());
            loaded.retention = settings.get(SettingKeys::audioRetentionDays());
            return loaded;
        },
        [this](Loaded loaded) {
            m_telemetry = loaded.telemetry;
            m_audioRetention = loaded.retention;
            notifyChanged();
        });
}

void PrivacyPaneModel::setTelemetry(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_telemetry, SettingKeys::telemetryEnabled(), on);
}

void PrivacyPaneModel::setAudioRetention(std::int64_t days)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The number is stored as given, without a check against retentionOptions().
    change(m_audioRetention, SettingKeys::audioRetentionDays(), days);
}

std::vector<PermissionRowState> PrivacyPaneModel::permissionRows() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    using Kind = PermissionRowState::Kind;
    std::vector<PermissionRowState> rows;
    const bool micGranted = m_permissions.microphoneGranted();
    // Denied is narrower than not granted: while the microphone is neither granted nor denied, the
    // row is shown as not granted but without the note.
    const bool micDenied = m_permissions.microphoneStatus() == MicDiagnostics::Authorization::Denied;
    rows.push_back({Kind::Microphone, "Microphone", "Needed to capture audio for transcription.",
                    micGranted,
                    micDenied ? std::optional<std::string>(
                                    "Open the desktop's sound settings and choose a working, "
                                    "unmuted microphone.")
                              : std::nullopt,
                    "Open Sound Settings"});
    // There is no separate denied state here, so the note appears whenever the permission is
    // missing.
    const bool trusted = m_permissions.accessibilityTrusted();
    rows.push_back({Kind::Accessibility, "Accessibility",
                    "Needed so Sayvelo can paste transcribed text into the foreground app.",
                    trusted,
                    trusted ? std::nullopt
                            : std::optional<std::string>(
                                  "Pasting needs an X11 session whose display offers the XTEST "
                                  "extension."),
                    "Check Again"});
    // Follows the same rule as Accessibility: one answer decides both the granted flag and the
    // note.
    const bool monitoring = m_permissions.inputMonitoringGranted();
    rows.push_back({Kind::InputMonitoring, "Input Monitoring",
                    "Needed so the global hotkey fires even when another app is frontmost.",
                    monitoring,
                    monitoring ? std::nullopt
                               : std::optional<std::string>(
                                     "Global hotkeys need an X11 session whose display offers "
                                     "the XInput2 extension."),
                    "Check Again"});
    return rows;
}

void PrivacyPaneModel::request(PermissionRowState::Kind kind)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Without a default case, compilers can warn when a new kind is not handled. Every case
    // returns, so the line after the switch is reached only by a value outside the enumeration.
    switch (kind) {
    case PermissionRowState::Kind::Microphone:
        // The answer is ignored here; the result shows up the next time the rows are built.
        m_permissions.requestMicrophone([](bool) {});
        return;
    case PermissionRowState::Kind::Accessibility:
        m_permissions.promptAccessibility();
        return;
    case PermissionRowState::Kind::InputMonitoring:
        m_permissions.requestInputMonitoring();
        return;
    }
    SAYVELO_UNREACHABLE("unknown permission row");
}

const std::vector<RetentionOption> &PrivacyPaneModel::retentionOptions()
{
    // -1 is a marker and not a count of days, so it comes last although it is the smallest number;
    // code that compares or sorts by days must treat it separately. A stored value such as 10
    // matches none of these options.
    static const std::vector<RetentionOption> options = {
        {0, "Don't keep"}, {7, "7 days"},  {14, "14 days"},  {30, "30 days"},
        {60, "60 days"},   {90, "90 days"}, {-1, "Forever"},
    };
    return options;
}

} // namespace sayvelo
