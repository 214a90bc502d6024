// What the two settings backends have in common: typed access over stored envelope bytes.
#pragma once

#include "SettingsKit/CodableBox.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A place that keeps settings as `CodableBox` bytes under their names. Implementations say how
/// they may be used from threads; every one shipped here may be called from any thread.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    /// The value stored under `name` decoded as `T`, or nothing when none is stored. Throws
    /// `SettingsError` (`decodingFailed`, or the backend's own failure).
    template <typename T> std::optional<T> get(std::string_view name)
    {
        const auto bytes = loadData(name);
        if (!bytes) {
            return std::nullopt;
        }
        return CodableBox<T>::decode(*bytes).value;
    }

    /// Stores `value` under `name`, replacing any earlier value. Throws `SettingsError`; on
    /// `encodingFailed` nothing is written.
    template <typename T> void set(const T &value, std::string_view name)
    {
        storeData(name, CodableBox<T>(value).encode());
    }

    /// Deletes the value under `name`; succeeds when there is none. Throws `SettingsError`.
    virtual void remove(std::string_view name) = 0;

    /// The stored bytes under `name`, or nothing. Throws the backend's `SettingsError`.
    virtual std::optional<std::string> loadData(std::string_view name) = 0;
    /// Stores `bytes` under `name`. Throws the backend's `SettingsError`.
    virtual void storeData(std::string_view name, const std::string &bytes) = 0;
};

} // namespace sayvelo
