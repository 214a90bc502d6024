// One calendar of a connected account.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "google_calendars". Plain value; any thread.
struct GoogleCalendar {
    /// The provider's calendar identifier.
    std::string id;
    /// The owning account.
    std::string accountID;
    std::string summary;
    std::optional<std::string> timeZone;
    /// Only selected calendars are synchronised.
    bool isSelected = true;
    /// Time of the last successful replacement of the calendar's events.
    std::optional<Instant> lastSyncedAt;

    friend bool operator==(const GoogleCalendar &, const GoogleCalendar &) = default;
};

} // namespace sayvelo
