// The settings panes the application registers.
#include "Settings/SettingsPanes.hpp"

#include "Settings/AboutPane.hpp"
#include "Settings/GeneralPane.hpp"
#include "Settings/HotkeysPane.hpp"
#include "Settings/LLMsPane.hpp"
#include "Settings/PrivacyPane.hpp"
#include "Settings/SpeechPane.hpp"
#include "Settings/SystemPane.hpp"

namespace sayvelo {

const SettingsPanes::Factory *SettingsPanes::pane(SettingsTab tab) const
{
    const auto found = m_factories.find(tab);
    return found == m_factories.end() ? nullptr : &found->second;
}

SettingsPanes settingsPanes()
{
    SettingsPanes panes;
    panes.setPane(SettingsTab::General, [](SettingsContext &context, QWidget *parent) {
        return new GeneralPane(context, parent);
    });
    panes.setPane(SettingsTab::Hotkeys, [](SettingsContext &context, QWidget *parent) {
        return new HotkeysPane(context, parent);
    });
    panes.setPane(SettingsTab::Privacy, [](SettingsContext &context, QWidget *parent) {
        return new PrivacyPane(context, parent);
    });
    panes.setPane(SettingsTab::System, [](SettingsContext &context, QWidget *parent) {
        return new SystemPane(context, parent);
    });
    panes.setPane(SettingsTab::About, [](SettingsContext &context, QWidget *parent) {
        return new AboutPane(context, parent);
    });
    panes.setPane(SettingsTab::Speech, [](SettingsContext &context, QWidget *parent) {
        return new SpeechPane(context, parent);
    });
    panes.setPane(SettingsTab::LLMs, [](SettingsContext &context, QWidget *parent) {
        return new LLMsPane(context, parent);
    });
    // Account, Plans, Speech and LLMs add their `setPane` here as they land.
    return panes;
}

} // namespace sayvelo
