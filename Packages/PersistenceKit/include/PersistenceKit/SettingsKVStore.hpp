// Named values of any JSON-encodable type, kept in the table "settings_kv".
#pragma once

#include "PersistenceKit/InstantJSON.hpp"
#include "PersistenceKit/PersistenceError.hpp"

#include <Core/AppClock.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sayvelo {

class Database;

namespace settingskv_detail {

/// Whether `number` lies within the range of the integral type `T` (char types included).
template <typename T, typename Number> bool inRangeOf(Number number)
{
    return std::cmp_greater_equal(number,
                                  static_cast<std::int64_t>(std::numeric_limits<T>::min())) &&
           std::cmp_less_equal(number, static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
}

/// Whether the stored JSON is a value of the number (or truth) type `T`. nlohmann::json
/// converts any number, and even true and false, to any arithmetic type: 3.5 would read as 3,
/// -1 as a huge unsigned value, and a number out of range is undefined behaviour.
template <typename T> bool fitsArithmetic(const nlohmann::json &json)
{
    if constexpr (std::is_same_v<T, bool>) {
        return json.is_boolean();
    } else if constexpr (std::is_floating_point_v<T>) {
        return json.is_number() && (!json.is_number_float() ||
                                    std::fabs(json.get<double>()) <= std::numeric_limits<T>::max());
    } else {
        if (json.is_number_unsigned()) {
            return inRangeOf<T>(json.get<std::uint64_t>());
        }
        if (json.is_number_integer()) {
            return inRangeOf<T>(json.get<std::int64_t>());
        }
        if (!json.is_number_float()) {
            return false;
        }
        // Below 2^63 every whole double converts to a 64-bit integer exactly.
        const double number = json.get<double>();
        return std::trunc(number) == number && std::fabs(number) < 9223372036854775808.0 &&
               inRangeOf<T>(static_cast<std::int64_t>(number));
    }
}

} // namespace settingskv_detail

/// One row per key (compared exactly, case matters) holding the value's compact JSON text and
/// the time it was last set. Values convert through nlohmann::json (`to_json`/`from_json`);
/// instants inside them keep whole seconds (see InstantJSON.hpp).
/// Any thread; holds no mutable state. Borrows the `Database`, which must outlive it.
class SettingsKVStore {
public:
    explicit SettingsKVStore(Database &database, const AppClock &clock);

    /// Stores `value` under `key`, updating an existing row in place. Throws
    /// `PersistenceError::writeFailed` with a reason beginning "encoding: " when the value cannot
    /// be encoded (non-finite numbers and text that is not UTF-8 included), leaving the key as
    /// it was, and with the database error's description when the write fails.
    template <typename T> void set(std::string_view key, const T &value)
    {
        nlohmann::json json;
        try {
            json = value;
        } catch (const std::exception &error) {
            throw PersistenceError::writeFailed(std::string("encoding: ") + error.what());
        }
        setJSON(key, json);
    }

    /// The value stored under `key` decoded as `T`, or nothing when the key is not stored.
    /// Throws `PersistenceError::readFailed` with a reason beginning "decoding: " when the stored
    /// JSON does not fit `T` (a number is never cut, wrapped or made from true or false), and with
    /// the database error's description when the read fails.
    template <typename T> std::optional<T> get(std::string_view key)
    {
        auto json = getJSON(key);
        if (!json) {
            return std::nullopt;
        }
        if constexpr (std::is_arithmetic_v<T>) {
            if (!settingskv_detail::fitsArithmetic<T>(*json)) {
                throw PersistenceError::readFailed(
                    "decoding: the stored value does not fit the requested number type");
            }
        }
        try {
            return json->template get<T>();
        } catch (const std::exception &error) {
            // A type's own reader may throw anything; every failure is a decoding failure.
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
