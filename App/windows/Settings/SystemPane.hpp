// The System pane: version and update check, the processor, verbose logging and the log viewer.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Settings/SystemPaneModel.hpp>

namespace sayvelo {

struct SettingsContext;
class PillButton;
class TesmarToggle;

/// Main thread only; owned by the settings window.
class SystemPane : public SettingsPane {
    Q_OBJECT
public:
    SystemPane(SettingsContext &context, QWidget *parent = nullptr);

    SystemPaneModel &model() { return m_model; }

private:
    SystemPaneModel m_model;
    TesmarToggle *m_debugLogging = nullptr;
    bool m_showing = false;
};

} // namespace sayvelo
