// The folders and settings of a returning user.
#include "ApplicationFolders.hpp"

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <memory>

namespace sayvelo::test {

// Redirects the XDG folders and the cloud address through scoped environment variables, then
// writes a settings file that marks onboarding as completed. The temporary folder is the first
// member, so it exists before the variables name it and outlives them.
ApplicationFolders::ApplicationFolders()
    : m_data("XDG_DATA_HOME", (m_folders.path() / "data").c_str()),
      m_config("XDG_CONFIG_HOME", (m_folders.path() / "config").c_str()),
      m_run("XDG_RUNTIME_DIR", runtime().c_str()), m_cloud("CloudBaseURL", "http://127.0.0.1:1")
{
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    SettingsStore settings(std::make_unique<SystemDefaultsStore>(settingsFile()),
                           std::make_unique<InMemoryKeychainStore>());
    // Written through the same path an application finds under the redirected configuration
    // folder.
    settings.set(SettingKeys::onboardingCompleted(), true);
}

} // namespace sayvelo::test
