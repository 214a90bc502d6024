// One event of a calendar.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "calendar_events"; event ids are one key space across all calendars.
/// Dates keep whole milliseconds in the database. Plain value; any thread.
struct CalendarEvent {
    /// The provider's event identifier.
    std::string id;
    /// The calendar the event is stored under.
    std::string calendarID;
    std::string summary;
    Instant startsAt;
    Instant endsAt;
    /// Link of the event's online meeting.
    std::optional<std::string> meetingURL;
    std::optional<std::string> location;
    /// When the event was fetched; kept as the caller gives it.
    Instant updatedAt;

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};

} // namespace sayvelo
