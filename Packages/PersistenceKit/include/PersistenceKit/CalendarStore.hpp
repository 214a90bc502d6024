// Connected calendar accounts, their calendars and the events fetched from them.
#pragma once

#include "PersistenceKit/CalendarEvent.hpp"
#include "PersistenceKit/GoogleCalendar.hpp"
#include "PersistenceKit/GoogleCalendarToken.hpp"

#include <Core/AppClock.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;
class KeychainStore;

/// The calendar tables over the shared database. An account's access and refresh tokens are
/// kept in the keyring, one item per account and credential ("googleCalendar.<account>.
/// accessToken" and "...refreshToken"); the row holds "" and NULL in their place. A row that
/// still holds credentials of its own is read with them where the keyring has none, and its
/// next save moves them. Writes throw `PersistenceError::writeFailed` and change neither the
/// database nor the keyring; reads throw `PersistenceError::readFailed`.
/// Any thread; holds no mutable state, so any number may work over one database. Borrows the
/// `Database` and the keyring store, which must outlive it.
class CalendarStore {
public:
    CalendarStore(Database &database, KeychainStore &keychain, const AppClock &clock);

    /// Stores the account with `updatedAt` set to now: tokens to the keyring (a missing refresh
    /// token removes its item), the row inserted or updated in place (its calendars stay).
    void saveToken(const GoogleCalendarToken &token);
    std::optional<GoogleCalendarToken> token(std::string_view accountID);
    /// Every account, most recently saved first.
    std::vector<GoogleCalendarToken> allAccounts();
    /// Deletes the account with its calendars, their events and its keyring items; returns
    /// whether there was one (none: nothing is removed).
    bool deleteAccount(std::string_view accountID);

    /// Inserts the calendar or overwrites its row in place (its events stay). An unknown
    /// account fails.
    void upsert(const GoogleCalendar &calendar);
    /// The account's selected calendars, in no defined order.
    std::vector<GoogleCalendar> selectedCalendars(std::string_view accountID);
    /// Makes the calendar's events exactly `events` (each stored under `calendarID`, whatever
    /// its own), all or nothing. An event whose id is already stored under another calendar (one
    /// event shared by two calendars) stays with that calendar and is skipped here; an id that
    /// occurs twice in `events` fails.
    void replaceEvents(std::string_view calendarID, const std::vector<CalendarEvent> &events);
    /// Events that have not ended (ending now included), earliest start first, at most `limit`
    /// (negative: no bound).
    std::vector<CalendarEvent> upcomingEvents(std::int64_t limit);
    /// Events starting between now and now + `seconds`, both included, earliest first.
    std::vector<CalendarEvent> imminentEvents(double seconds);

private:
    struct Credentials;
    Credentials loadCredentials(const std::string &accountID);
    void storeCredentials(const std::string &accountID, const Credentials &credentials);
    GoogleCalendarToken withCredentials(GoogleCalendarToken token);

    Database &m_database;
    KeychainStore &m_keychain;
    const AppClock &m_clock;
};

} // namespace sayvelo
