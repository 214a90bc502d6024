// The Privacy pane: telemetry, audio retention and the three permissions.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Settings/PrivacyPaneModel.hpp>

class QVBoxLayout;

namespace sayvelo {

struct SettingsContext;
class PermissionsCoordinator;
class TesmarMenuPicker;
class TesmarToggle;

/// The permission rows follow the coordinator's counter: they are rebuilt whenever it moves.
/// Main thread only; owned by the settings window.
class PrivacyPane : public SettingsPane {
    Q_OBJECT
public:
    PrivacyPane(SettingsContext &context, QWidget *parent = nullptr);
    ~PrivacyPane() override;

    PrivacyPaneModel &model() { return m_model; }

private:
    void showValues();
    void showPermissions();
    void confirmDelete();

    PermissionsCoordinator &m_permissions;
    PrivacyPaneModel m_model;
    TesmarToggle *m_telemetry = nullptr;
    TesmarMenuPicker *m_retention = nullptr;
    QVBoxLayout *m_permissionRows = nullptr;
    bool m_showing = false;
};

} // namespace sayvelo
