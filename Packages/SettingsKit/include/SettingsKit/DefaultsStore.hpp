// The backend interface for user preferences.
#pragma once

#include "SettingsKit/SettingsBackend.hpp"

namespace sayvelo {

/// Keeps the settings whose storage is `SettingStorage::UserDefaults`.
class DefaultsStore : public SettingsBackend {};

} // namespace sayvelo
