// The General pane's loads and writes.
#include "Settings/GeneralPaneModel.hpp"

#include <SettingsKit/SettingKeys.hpp>

namespace sayvelo {

// Keeps the displayed preferences in `m_values` and carries them between the pane and the store.
// `load()` passes two steps to `loadFromStore`: one reads the store, the other replaces the
// displayed copy. The setters go the other way, handing `change` a field, its key and the new
// value. `m_values` has no lock, so these calls first assert that they run on the model's thread.
GeneralPaneModel::GeneralPaneModel(SettingsStore &settings, SettingsWorker &worker)
    : SettingsPaneModel(settings, worker)
{
}

void GeneralPaneModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The reading step captures nothing and fills its own `Values`, so it cannot touch `m_values`
    // while on the worker.
    loadFromStore(
        [](const SettingsStore &settings) {
            Values values;
            values.theme = settings.get(SettingKeys::themePreference());
            values.autoHide = settings.get(SettingKeys::autoHideOverlay());
            values.launchAtLogin = settings.get(SettingKeys::launchAtLogin());
            values.audioCues = settings.get(SettingKeys::audioCuesEnabled());
            values.pauseMedia = settings.get(SettingKeys::pauseMediaOnDictation());
            values.autoPaste = settings.get(SettingKeys::autoPasteEnabled());
            values.keepInClipboard = settings.get(SettingKeys::keepTranscriptionInClipboard());
            return values;
        },
        [this](Values values) {
            // The whole set is replaced before the single notification, so a listener does not see
            // a half-loaded mix.
            m_values = std::move(values);
            notifyChanged();
        });
}

void GeneralPaneModel::setTheme(std::string theme)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.theme, SettingKeys::themePreference(), std::move(theme));
}

void GeneralPaneModel::setAutoHide(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Field and key must belong to the same preference: the six switches are all `bool`, so a
    // mismatched pair would still compile and store one switch under another's key.
    change(m_values.autoHide, SettingKeys::autoHideOverlay(), on);
}

void GeneralPaneModel::setLaunchAtLogin(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.launchAtLogin, SettingKeys::launchAtLogin(), on);
}

void GeneralPaneModel::setAudioCues(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.audioCues, SettingKeys::audioCuesEnabled(), on);
}

void GeneralPaneModel::setPauseMedia(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.pauseMedia, SettingKeys::pauseMediaOnDictation(), on);
}

void GeneralPaneModel::setAutoPaste(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.autoPaste, SettingKeys::autoPasteEnabled(), on);
}

void GeneralPaneModel::setKeepInClipboard(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.keepInClipboard, SettingKeys::keepTranscriptionInClipboard(), on);
}

} // namespace sayvelo
