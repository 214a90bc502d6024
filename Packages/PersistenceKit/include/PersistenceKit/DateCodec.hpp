// The text forms of dates and times in the database and in imported or JSON-encoded values.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Converts instants to and from their stored text forms. Stateless; any thread.
namespace DateCodec {

/// `instant` rounded down to a whole millisecond: what survives a round trip through the database.
Instant truncatedToMilliseconds(Instant instant);

/// The database form "yyyy-MM-dd HH:mm:ss.SSS" in UTC (milliseconds kept, anything finer
/// dropped). Texts of this form sort in time order.
std::string format(Instant instant);

/// Reads the date forms SQLite's own date functions accept: "yyyy-MM-dd", optionally followed by
/// a blank or "T" and "HH:mm", "HH:mm:ss" or "HH:mm:ss.f..." (any number of fraction digits,
/// milliseconds kept), optionally followed by "Z" or an offset "+HH:MM" / "-HH:MM". A text
/// without a zone is UTC. Returns nothing for any other text, an impossible date or time, or a
/// date outside the span an `Instant` holds (about the years 1678 to 2262).
std::optional<Instant> parse(std::string_view text);

/// An instant stored as a number: seconds since 1970-01-01 00:00:00 UTC, milliseconds kept.
/// Returns nothing for a non-finite or out-of-range number.
std::optional<Instant> fromUnixSeconds(double seconds);

/// The internet date-time form to the whole second in UTC, such as "2026-01-05T09:30:00Z".
std::string formatInternet(Instant instant);

/// Reads an internet date-time: full date, "T", time to the second and a zone ("Z" or an offset
/// with a colon, such as "+02:00"). Fractional seconds, a missing zone and a date outside the
/// span an `Instant` holds are refused (nothing).
std::optional<Instant> parseInternet(std::string_view text);

} // namespace DateCodec
} // namespace sayvelo
