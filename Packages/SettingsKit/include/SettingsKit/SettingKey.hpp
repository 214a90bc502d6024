// The typed name of one setting: where it is stored and what a read returns when nothing is.
#pragma once

#include <string>
#include <utility>

namespace sayvelo {

/// Which backend holds a setting's value.
enum class SettingStorage {
    /// The settings file (user preferences).
    UserDefaults,
    /// The keyring (secrets).
    Keychain,
};

/// One setting: its stored name, its place and its default. Immutable plain value; any thread.
/// `Value` is any type `CodableBox` can encode and decode.
template <typename Value> struct SettingKey {
    SettingKey(std::string name, SettingStorage storage, Value defaultValue)
        : name(std::move(name)), storage(storage), defaultValue(std::move(defaultValue))
    {
    }

    /// The dotted lower-camel name, used unchanged as the settings-file key or keyring account.
    const std::string name;
    const SettingStorage storage;
    /// What a read returns when nothing usable is stored.
    const Value defaultValue;
};

} // namespace sayvelo
