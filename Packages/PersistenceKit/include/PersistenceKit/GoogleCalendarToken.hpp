// One connected calendar account and its OAuth credentials.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "google_calendar_tokens"; the two tokens themselves live in the keyring
/// (see `CalendarStore`). Plain value; any thread.
struct GoogleCalendarToken {
    /// The connected account's identifier; the row's key.
    std::string accountID;
    std::optional<std::string> email;
    /// A credential: never stored in the database in the clear.
    std::string accessToken;
    /// A credential: never stored in the database in the clear.
    std::optional<std::string> refreshToken;
    Instant expiresAt;
    /// The granted OAuth scopes, as one text.
    std::string scopes;
    /// Time of the last save; set by the store.
    Instant updatedAt;

    friend bool operator==(const GoogleCalendarToken &, const GoogleCalendarToken &) = default;
};

} // namespace sayvelo
