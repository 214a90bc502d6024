// Reading the members of a JSON value that came from outside, without ever throwing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Total readers of one member of a JSON object: each gives the member's value when `value` is
/// an object holding `key` with a value of the asked kind, and nothing otherwise (not an object,
/// no such member, null, another kind, a number out of range). nlohmann's own `value()` and
/// `get<>()` throw on a member of the wrong kind, and a reader thread must never see that; the
/// caller decides whether a missing member is an error of its message. Stateless; any thread.
namespace JsonMembers {

/// The member itself, whatever its kind; nullptr when there is none.
const nlohmann::json *find(const nlohmann::json &value, std::string_view key);

std::optional<std::string> text(const nlohmann::json &value, std::string_view key);
/// A whole number that fits a signed 64-bit integer ("12.0" written with a fraction counts).
std::optional<std::int64_t> integer(const nlohmann::json &value, std::string_view key);
/// Any finite number.
std::optional<double> number(const nlohmann::json &value, std::string_view key);
std::optional<bool> boolean(const nlohmann::json &value, std::string_view key);
/// The member when it is an object; nullptr otherwise.
const nlohmann::json *object(const nlohmann::json &value, std::string_view key);

} // namespace JsonMembers
} // namespace sayvelo
