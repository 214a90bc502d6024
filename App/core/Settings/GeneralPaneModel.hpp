// The General pane: the theme and six on/off preferences, stored and shown back.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>

#include <string>

namespace sayvelo {

/// The seven values of the General pane. They start at their keys' defaults until `load()`
/// replaces them; each setter shows the value at once and writes only its own key. Nothing
/// else reads these keys, so a change has no effect beyond being stored. Main thread only;
/// owned by the pane.
class GeneralPaneModel final : public SettingsPaneModel {
public:
    struct Values {
        std::string theme = "system";
        bool autoHide = true;
        bool launchAtLogin = false;
        bool audioCues = true;
        bool pauseMedia = false;
        bool autoPaste = true;
        bool keepInClipboard = true;
        friend bool operator==(const Values &, const Values &) = default;
    };

    GeneralPaneModel(SettingsStore &settings, SettingsWorker &worker);

    const Values &values() const { return m_values; }
    /// Reads the seven keys in a fixed order on the worker; writes nothing back.
    void load();

    void setTheme(std::string theme);
    void setAutoHide(bool on);
    void setLaunchAtLogin(bool on);
    void setAudioCues(bool on);
    void setPauseMedia(bool on);
    void setAutoPaste(bool on);
    void setKeepInClipboard(bool on);

private:
    Values m_values;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
