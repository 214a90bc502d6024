// The stored form of every setting: the JSON object {"value": <the value>}.
#pragma once

#include "SettingsKit/SettingsError.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sayvelo {

namespace detail {
/// Compact JSON text of {"value": value}. Throws `SettingsError::encodingFailed`.
std::string encodeEnvelope(nlohmann::json value);
/// The "value" member of the JSON object in `bytes`; further members are ignored. Throws
/// `SettingsError::decodingFailed` with a reason that never quotes the bytes.
nlohmann::json decodeEnvelope(std::string_view bytes);
/// Throws `SettingsError::decodingFailed` saying that "value" holds `found`, not `expected`.
[[noreturn]] void throwWrongKind(const nlohmann::json &found, std::string_view expected);

// The decoder accepts exactly the JSON kind of the type: no booleans as numbers, no fractions
// or out-of-range numbers as whole numbers.
template <typename T> T valueFromJson(const nlohmann::json &json)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) {
            throwWrongKind(json, "boolean");
        }
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!json.is_number_integer()) {
            throwWrongKind(json, "whole number");
        }
        const bool fits = json.is_number_unsigned()
                              ? json.get<std::uint64_t>() <=
                                    static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                              : std::in_range<T>(json.get<std::int64_t>());
        if (!fits) {
            throw SettingsError::decodingFailed("\"value\" is out of range");
        }
        return json.get<T>();
    } else {
        try {
            return json.get<T>();
        } catch (const nlohmann::json::exception &) {
            // The library's messages may quote the data, which may be a secret.
            throwWrongKind(json, "the requested kind");
        }
    }
}
} // namespace detail

/// The envelope every backend stores a value in. Plain value; any thread.
template <typename Value> struct CodableBox {
    explicit CodableBox(Value value) : value(std::move(value)) {}

    Value value;

    /// The compact JSON bytes, e.g. {"value":"RightOption"}. Throws
    /// `SettingsError::encodingFailed` (for example on text that is not UTF-8).
    std::string encode() const
    {
        nlohmann::json json;
        try {
            json = value;
        } catch (const nlohmann::json::exception &error) {
            throw SettingsError::encodingFailed(error.what());
        }
        return detail::encodeEnvelope(std::move(json));
    }

    /// Decodes stored bytes. Throws `SettingsError::decodingFailed` when they are not JSON,
    /// not an object with a member "value", or "value" is not of the requested kind.
    static CodableBox decode(std::string_view bytes)
    {
        return CodableBox(detail::valueFromJson<Value>(detail::decodeEnvelope(bytes)));
    }
};

} // namespace sayvelo
