// The product cloud values read from the settings.
#include "Cloud/ProductCloud.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

namespace sayvelo {

SettingsProductCloud::SettingsProductCloud(const SettingsStore &settings, std::string baseURL)
    : m_settings(settings), m_baseURL(std::move(baseURL))
{
}

std::string SettingsProductCloud::deviceAPIKey() const
{
    return m_settings.get(SettingKeys::cloudDeviceAPIKey());
}

} // namespace sayvelo
