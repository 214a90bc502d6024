// The General pane: appearance, sound, clipboard and window preferences.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Settings/GeneralPaneModel.hpp>

namespace sayvelo {

struct SettingsContext;
class TesmarSegmentedPicker;
class TesmarToggle;

/// Shows and edits the General pane's seven stored values, reloading them when built.
/// Main thread only; owned by the settings window.
class GeneralPane : public SettingsPane {
    Q_OBJECT
public:
    GeneralPane(SettingsContext &context, QWidget *parent = nullptr);

    GeneralPaneModel &model() { return m_model; }

private:
    void showValues();

    GeneralPaneModel m_model;
    bool m_showing = false;
    TesmarSegmentedPicker *m_theme = nullptr;
    TesmarToggle *m_audioCues = nullptr;
    TesmarToggle *m_pauseMedia = nullptr;
    TesmarToggle *m_autoPaste = nullptr;
    TesmarToggle *m_keepInClipboard = nullptr;
    TesmarToggle *m_autoHide = nullptr;
    TesmarToggle *m_launchAtLogin = nullptr;
};

} // namespace sayvelo
