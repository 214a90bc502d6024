// Named values of any JSON-encodable type, kept in the table "settings_kv".
#pragma once

#include "PersistenceKit/InstantJSON.hpp"
#include "PersistenceKit/PersistenceError.hpp"
#include "PersistenceKit/WallClock.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

class Database;

/// One row per key (compared exactly, case matters) holding the value's compact JSON text and
/// the time it was last set. Values convert through nlohmann::json (`to_json`/`from_json`);
/// instants inside them keep whole seconds (see InstantJSON.hpp).
/// Any thread; holds no mutable state. Borrows the `Database`, which must outlive it.
class SettingsKVStore {
public:
    explicit SettingsKVStore(Database &database, const AppClock &clock = wallClock());

    /// Stores `value` under `key`, updating an existing row in place. Throws
    /// `PersistenceError::writeFailed` with a reason beginning "encoding: " when the value cannot
    /// be encoded (non-finite numbers and text that is not UTF-8 included), leaving the key as
    /// it was, and with the database error's description when the write fails.
    template <typename T> void set(std::string_view key, const T &value)
    {
        nlohmann::json json;
        try {
            json = value;
        } catch (const nlohmann::json::exception &error) {
            throw PersistenceError::writeFailed(std::string("encoding: ") + error.what());
        }
        setJSON(key, json);
    }

    /// The value stored under `key` decoded as `T`, or nothing when the key is not stored.
    /// Throws `PersistenceError::readFailed` with a reason beginning "decoding: " when the stored
    /// JSON does not fit `T`, and with the database error's description when the read fails.
    template <typename T> std::optional<T> get(std::string_view key)
    {
        auto json = getJSON(key);
        if (!json) {
            return std::nullopt;
        }
        try {
            return json->template get<T>();
        } catch (const nlohmann::json::exception &error) {
            throw PersistenceError::readFailed(std::string("decoding: ") + error.what());
        }
    }

    /// Deletes `key`; a key that is not stored is no error. Throws `writeFailed`.
    void remove(std::string_view key);

    /// `set` for a value already in JSON form.
    void setJSON(std::string_view key, const nlohmann::json &value);
    /// `get` without the final conversion: the stored JSON, parsed.
    std::optional<nlohmann::json> getJSON(std::string_view key);

private:
    Database &m_database;
    const AppClock &m_clock;
};

} // namespace sayvelo
