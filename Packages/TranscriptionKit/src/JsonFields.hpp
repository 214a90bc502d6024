// Reading optional, typed fields of a JSON object the strict way provider answers are decoded.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace sayvelo::JsonFields {

/// Thrown when a field holds a value of the wrong kind; `what()` names the field.
class WrongKind : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The value of `key` when present and not null, nothing when absent or null. A value of
/// another kind (a number for a text, a boolean for a number) throws `WrongKind`: nlohmann's own
/// conversions would quietly accept some of those. T is std::string, bool or double.
template <typename T> std::optional<T> optional(const nlohmann::json &object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    bool fits = false;
    if constexpr (std::is_same_v<T, std::string>) {
        fits = it->is_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        fits = it->is_boolean();
    } else {
        static_assert(std::is_same_v<T, double>, "unsupported field type");
        fits = it->is_number();
    }
    if (!fits) {
        throw WrongKind("the value of '" + std::string(key) + "' is not of the expected kind");
    }
    return it->template get<T>();
}

/// Parses `text` as a JSON object and hands it to `read`, which returns an optional value.
/// Nothing when the text is not a JSON object in valid UTF-8 or `read` meets a field of the
/// wrong kind: service messages of an unexpected shape are ignored, not errors.
template <typename Read>
auto readObject(std::string_view text, Read read) -> decltype(read(nlohmann::json()))
{
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    try {
        return read(object);
    } catch (const WrongKind &) {
        return std::nullopt;
    }
}

} // namespace sayvelo::JsonFields
