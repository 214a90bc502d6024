// Backend routing and the read-failure log of the settings store.
#include "SettingsKit/SettingsStore.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {
namespace {

std::string_view storageName(SettingStorage storage)
{
    switch (storage) {
    case SettingStorage::UserDefaults:
        return "userDefaults";
    case SettingStorage::Keychain:
        return "keychain";
    }
    SAYVELO_UNREACHABLE("unknown SettingStorage");
}

} // namespace

SettingsStore::SettingsStore(std::unique_ptr<DefaultsStore> defaults,
                             std::unique_ptr<KeychainStore> keychain)
    : m_defaults(std::move(defaults)), m_keychain(std::move(keychain)),
      m_log(Log::make("SettingsStore"))
{
    SAYVELO_ASSERT(m_defaults && m_keychain && "the settings store needs both backends");
}

SettingsBackend &SettingsStore::backendFor(SettingStorage storage) const
{
    switch (storage) {
    case SettingStorage::Keychain:
        return *m_keychain;
    case SettingStorage::UserDefaults:
        return *m_defaults;
    }
    SAYVELO_UNREACHABLE("unknown SettingStorage");
}

void SettingsStore::logReadFailure(const std::string &name, SettingStorage storage,
                                   const SettingsError &error) const
{
    // A caller sees the default; the log keeps the cause, so an unreadable key is not taken
    // for an empty one. Error texts never carry the stored value.
    m_log->warn("settings.readFailed name={} storage={} error=\"{}\"", name, storageName(storage),
                error.userMessage());
}

} // namespace sayvelo
