// The date text form of the backend's rows: internet date and time with milliseconds.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::wire {

/// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC, such as "2024-05-01T10:00:00.250Z". The instant is rounded
/// down to the millisecond, the same rule the database uses, so a stored date and its wire form
/// always name the same millisecond.
std::string formatDate(Instant instant);

/// Reads an internet date and time with or without fractional seconds: full date, "T", time to
/// the second, optional "." and digits (milliseconds kept, finer digits dropped) and a zone, "Z"
/// or an offset with a colon. Returns nothing for any other text and for a moment outside the
/// span an instant holds (about the years 1678 to 2262).
std::optional<Instant> parseDate(std::string_view text);

} // namespace sayvelo::wire
