// The one typed store through which every preference and secret is read and written.
#pragma once

#include "SettingsKit/DefaultsStore.hpp"
#include "SettingsKit/KeychainStore.hpp"
#include "SettingsKit/SettingKey.hpp"
#include "SettingsKit/SettingsError.hpp"

#include <Core/Log.hpp>

#include <memory>

namespace sayvelo {

/// Routes each setting to the backend its key names. Any thread: it keeps no changeable state
/// and takes no lock, because both backends serialise themselves and a keyring call is a D-Bus
/// round trip that must not hold up other callers. Owned by the composition root.
class SettingsStore {
public:
    SettingsStore(std::unique_ptr<DefaultsStore> defaults, std::unique_ptr<KeychainStore> keychain);

    /// The stored value, or `key.defaultValue` when nothing usable is stored. Never throws; a
    /// backend failure is logged (name and error, never the value) and reads as the default.
    template <typename Value> Value get(const SettingKey<Value> &key) const
    {
        try {
            if (auto value = backendFor(key.storage).template get<Value>(key.name)) {
                return std::move(*value);
            }
        } catch (const SettingsError &error) {
            logReadFailure(key.name, key.storage, error);
        }
        return key.defaultValue;
    }

    /// Stores `value`, also when it equals the default. Throws the backend's `SettingsError`.
    template <typename Value> void set(const SettingKey<Value> &key, const Value &value)
    {
        backendFor(key.storage).set(value, key.name);
    }

    /// Deletes the stored value so that reads return the default; succeeds when nothing is
    /// stored. Throws the backend's `SettingsError`.
    template <typename Value> void clear(const SettingKey<Value> &key)
    {
        backendFor(key.storage).remove(key.name);
    }

private:
    SettingsBackend &backendFor(SettingStorage storage) const;
    void logReadFailure(const std::string &name, SettingStorage storage,
                        const SettingsError &error) const;

    const std::unique_ptr<DefaultsStore> m_defaults;
    const std::unique_ptr<KeychainStore> m_keychain;
    const Logger m_log;
};

} // namespace sayvelo
