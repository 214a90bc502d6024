// Total member readers over nlohmann's JSON values.
#include "Core/JsonMembers.hpp"

#include <cmath>

namespace sayvelo::JsonMembers {

// Looks up one member of a JSON value and hands it over as the wanted type, answering a missing
// key, a parent that is no object and a wrong type alike with an empty optional or a null pointer.
// The typed readers all start from this lookup and then test the member's type before converting,
// so a mismatch needs no exception. Pointers returned point into the caller's value and last only
// as long as it does.
const nlohmann::json *find(const nlohmann::json &value, std::string_view key)
{
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text(const nlohmann::json &value, std::string_view key)
{
    const auto *member = find(value, key);
    if (!member || !member->is_string()) {
        return std::nullopt;
    }
    return member->get_ref<const std::string &>();
}

std::optional<std::int64_t> integer(const nlohmann::json &value, std::string_view key)
{
    const auto *member = find(value, key);
    if (!member) {
        return std::nullopt;
    }
    // Tested first because nlohmann's is_number_integer is also true for unsigned values, and one
    // above 2^63 - 1 would turn negative if read as signed.
    if (member->is_number_unsigned()) {
        const auto number = member->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (member->is_number_integer()) {
        return member->get<std::int64_t>();
    }
    if (member->is_number_float()) {
        const double number = member->get<double>();
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        // Only whole numbers in range pass: 3.0 gives 3, while 3.5 gives nothing. The upper bound
        // is strict because -2^63 fits the result type but 2^63 does not.
        if (std::trunc(number) == number && number >= -kLimit && number < kLimit) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<double> number(const nlohmann::json &value, std::string_view key)
{
    const auto *member = find(value, key);
    if (!member || !member->is_number()) {
        return std::nullopt;
    }
    const double number = member->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> boolean(const nlohmann::json &value, std::string_view key)
{
    const auto *member = find(value, key);
    if (!member || !member->is_boolean()) {
        return std::nullopt;
    }
    return member->get<bool>();
}

const nlohmann::json *object(const nlohmann::json &value, std::string_view key)
{
    const auto *member = find(value, key);
    return member && member->is_object() ? member : nullptr;
}

} // namespace sayvelo::JsonMembers
