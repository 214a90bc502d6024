// The backend interface for secrets.
#pragma once

#include "SettingsKit/SettingsBackend.hpp"

namespace sayvelo {

/// Keeps the settings whose storage is `SettingStorage::Keychain`.
class KeychainStore : public SettingsBackend {};

} // namespace sayvelo
