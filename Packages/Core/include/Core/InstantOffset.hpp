// Moving an instant by a number of seconds that came from outside.
#pragma once

#include "Core/AppClock.hpp"

#include <optional>

namespace sayvelo {

/// `from` moved by `seconds` (a negative number moves it back), to the precision of an instant.
/// Nothing when `seconds` is not finite or the result lies outside the span an `Instant` holds
/// (about the years 1678 to 2262): a server's expiry of 1e17 seconds must not wrap around into
/// the past. That span is the one rule: every instant in it is accepted, whether it is reached
/// from now or from 1970. Pure; any thread.
std::optional<Instant> instantOffsetBy(Instant from, double seconds);

} // namespace sayvelo
