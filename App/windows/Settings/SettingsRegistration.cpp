// The settings window's services, built once per main window registry.
#include "Settings/SettingsRegistration.hpp"

#include "Main/MainScreens.hpp"
#include "Settings/SettingsPanes.hpp"
#include "Settings/SettingsRootView.hpp"
#include "Settings/SettingsWindow.hpp"

#include <App/AppEnvironment.hpp>
#include <Deployment/DeploymentSettings.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Settings/SettingsContext.hpp>
#include <Settings/SettingsWorker.hpp>
#include <Settings/SystemPaneModel.hpp>
#include <Updater/UpdaterController.hpp>

#include <memory>

namespace sayvelo {

namespace {

/// The worker and the context every settings root of one registry (or the Settings window)
/// shares.
struct SettingsServices {
    explicit SettingsServices(AppEnvironment &env)
        : worker(env.mainQueue()),
          context{env.settings(),
                  worker,
                  env.permissions(),
                  env.updater(),
                  false,
                  {},
                  {},
                  [&coordinator = env.coordinator()](std::string raw) {
                      return coordinator.applyHotkey(std::move(raw));
                  },
                  &env}
    {
        const auto deployment = DeploymentSettings::load();
        context.isUpdateFeedConfigured = UpdaterController::isFeedConfigured(deployment);
        context.versionLine = SystemPaneModel::versionLine(deployment);
        context.aboutLinks = AboutLinks::fromDeployment(deployment);
    }

    SettingsWorker worker;
    SettingsContext context;
};

} // namespace

void registerSettingsWindow(MainScreens &screens, AppEnvironment &env)
{
    // Shared because every copy of the registry (one per main window) uses the same worker,
    // whose queue keeps the order of all settings writes.
    auto services = std::make_shared<SettingsServices>(env);
    screens.setSettingsTakeover(
        [services](const SettingsTakeoverContext &takeover, QWidget *parent) -> QWidget * {
            const auto entry = takeover.initialTab == SettingsTakeoverTab::Account
                                   ? SettingsEntry::MainWindowAccount
                                   : SettingsEntry::MainWindowSettings;
            return new SettingsRootView(services->context, settingsPanes(),
                                        SettingsWindowModel::forEntry(entry, takeover.back), parent);
        });
}

QWidget *makeSettingsWindow(AppEnvironment &env)
{
    auto services = std::make_shared<SettingsServices>(env);
    SettingsContext &context = services->context;
    return new SettingsWindow(std::move(services), context);
}

} // namespace sayvelo
