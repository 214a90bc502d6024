// The one typed store through which every preference and secret is read and written.
#pragma once

#include "SettingsKit/DefaultsStore.hpp"
#include "SettingsKit/KeychainStore.hpp"
#include "SettingsKit/SettingKey.hpp"
#include "SettingsKit/SettingsError.hpp"

#include <Core/Log.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace sayvelo {

/// Routes each setting to the backend its key names. Any thread: it keeps no changeable state
/// but a count of its writes and takes no lock, because both backends serialise themselves and a
/// keyring call is a D-Bus round trip that must not hold up other callers. Owned by the
/// composition root.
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
        const CountedWrite counted(m_writes);
        backendFor(key.storage).set(value, key.name);
    }

    /// Deletes the stored value so that reads return the default; succeeds when nothing is
    /// stored. Throws the backend's `SettingsError`.
    template <typename Value> void clear(const SettingKey<Value> &key)
    {
        const CountedWrite counted(m_writes);
        backendFor(key.storage).remove(key.name);
    }

    /// How many writes (`set`, `clear`, failed ones too) this store has finished. Values read
    /// after taking the count are still what this store holds while the count stays the same
    /// (changes other programs make to the settings file or the keyring aside), so a caller can
    /// keep them instead of reading a keyring item again.
    std::uint64_t writeCount() const { return m_writes.load(std::memory_order_acquire); }

private:
    /// Counts a write once it is over, whether it succeeded or not.
    struct CountedWrite {
        explicit CountedWrite(std::atomic<std::uint64_t> &writes) : writes(writes) {}
        ~CountedWrite() { writes.fetch_add(1, std::memory_order_release); }
        CountedWrite(const CountedWrite &) = delete;
        CountedWrite &operator=(const CountedWrite &) = delete;
        std::atomic<std::uint64_t> &writes;
    };

    SettingsBackend &backendFor(SettingStorage storage) const;
    void logReadFailure(const std::string &name, SettingStorage storage,
                        const SettingsError &error) const;

    const std::unique_ptr<DefaultsStore> m_defaults;
    const std::unique_ptr<KeychainStore> m_keychain;
    const Logger m_log;
    std::atomic<std::uint64_t> m_writes = 0;
};

} // namespace sayvelo
