// The settings panes the application registers.
#include "Settings/SettingsPanes.hpp"

#include "Account/AccountPane.hpp"
#include "Account/PlansPane.hpp"
#include "Settings/AboutPane.hpp"
#include "Settings/GeneralPane.hpp"
#include "Settings/HotkeysPane.hpp"
#include "Settings/LLMsPane.hpp"
#include "Settings/PrivacyPane.hpp"
#include "Settings/SpeechPane.hpp"
#include "Settings/SystemPane.hpp"

#include <App/AppEnvironment.hpp>
#include <Settings/AboutLinks.hpp>
#include <Shell/SyncStatusFeed.hpp>

#include <QDesktopServices>
#include <QUrl>

namespace sayvelo {

// Maps each tab to the factory that builds its pane and fills that map for the application. The
// factories capture nothing and take what they need from the context when called, so a registry
// can be copied freely and holds no pane itself. A lookup gives a pointer into the map, or null
// for a tab that has no factory.
const SettingsPanes::Factory *SettingsPanes::pane(SettingsTab tab) const
{
    const auto found = m_factories.find(tab);
    // The pointer is valid as long as this registry lives, so a caller should use it at once and
    // not keep it.
    return found == m_factories.end() ? nullptr : &found->second;
}

// Builds a separate registry at each call. Registering a tab a second time replaces its earlier
// factory.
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
    // The return type is spelled out because the two returns give different pane types, which a
    // lambda cannot deduce.
    panes.setPane(SettingsTab::Account, [](SettingsContext &context, QWidget *parent) -> QWidget * {
        // The account needs the application's services; a context without an environment gets an
        // empty pane instead.
        if (!context.environment) {
            return new SettingsPane(parent);
        }
        AppEnvironment &env = *context.environment;
        // The sync engine goes in twice, as the engine and as a status feed. The cast gives null
        // when the engine does not implement the feed.
        return new AccountPane(AccountPaneSources{env.authStore(), env.syncEngine(),
                                                  dynamic_cast<SyncStatusFeed *>(env.syncEngine()),
                                                  env.authState()},
                               env.mainQueue(), env.pool(), parent);
    });
    // Follows the Account factory: an explicit return type and an empty pane when there is no
    // environment.
    panes.setPane(SettingsTab::Plans, [](SettingsContext &context, QWidget *parent) -> QWidget * {
        if (!context.environment) {
            return new SettingsPane(parent);
        }
        AppEnvironment &env = *context.environment;
        return new PlansPane(
            env.cloud(), env.authState(),
            env.deployment().string(AboutLinks::kWebsiteKey).value_or(AboutLinks::kDefaultWebsite),
            [](const std::string &url) {
                // Hands the address to the desktop, which opens it in the user's own browser, so
                // the pane needs no knowledge of how links open.
                QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
            },
            parent);
    });
    return panes;
}

} // namespace sayvelo
