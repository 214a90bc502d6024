// The calendar store's statements, and its credentials kept in the keyring.
#include "PersistenceKit/CalendarStore.hpp"

#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

#include <SettingsKit/KeychainStore.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sayvelo {
namespace {

// Builds the keyring item name for an account's access token: account "42" gives
// "googleCalendar.42.accessToken". Loading and storing both go through this function, so changing
// the format would leave items already in the keyring under names that are no longer looked up.
std::string accessTokenItem(const std::string &accountID)
{
    return "googleCalendar." + accountID + ".accessToken";
}

// Differs from the access token's item only in the suffix, so either of an account's two tokens
// can be set or removed without touching the other.
std::string refreshTokenItem(const std::string &accountID)
{
    return "googleCalendar." + accountID + ".refreshToken";
}

// Takes the token columns as the row has them. For a row written by `saveToken` that means an
// empty access token and no refresh token, so a result is complete only after `withCredentials`
// has filled it from the keyring.
GoogleCalendarToken readToken(const store::Row &row)
{
    return GoogleCalendarToken{
        .accountID = row.text("account_id"),
        .email = row.optionalText("email"),
        .accessToken = row.text("access_token"),
        .refreshToken = row.optionalText("refresh_token"),
        .expiresAt = row.date("expires_at"),
        .scopes = row.text("scopes"),
        .updatedAt = row.date("updated_at"),
    };
}

GoogleCalendar readCalendar(const store::Row &row)
{
    return GoogleCalendar{
        .id = row.text("id"),
        .accountID = row.text("account_id"),
        .summary = row.text("summary"),
        .timeZone = row.optionalText("time_zone"),
        .isSelected = row.boolean("is_selected"),
        .lastSyncedAt = row.optionalDate("last_synced_at"),
    };
}

CalendarEvent readEvent(const store::Row &row)
{
    return CalendarEvent{
        .id = row.text("id"),
        .calendarID = row.text("calendar_id"),
        .summary = row.text("summary"),
        .startsAt = row.date("starts_at"),
        .endsAt = row.date("ends_at"),
        .meetingURL = row.optionalText("meeting_url"),
        .location = row.optionalText("location"),
        .updatedAt = row.date("updated_at"),
    };
}

} // namespace

/// What the keyring holds for one account; absent means no item.
struct CalendarStore::Credentials {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
};

CalendarStore::CalendarStore(Database &database, KeychainStore &keychain, const AppClock &clock)
    : m_database(database), m_keychain(keychain), m_clock(clock)
{
}

// Lets keyring exceptions through unchanged. The callers turn them into the error that suits their
// operation: a read failure in `withCredentials`, a write failure in `saveToken` and
// `deleteAccount`.
CalendarStore::Credentials CalendarStore::loadCredentials(const std::string &accountID)
{
    return Credentials{m_keychain.get<std::string>(accessTokenItem(accountID)),
                       m_keychain.get<std::string>(refreshTokenItem(accountID))};
}

// Makes the keyring match `credentials`, where an absent value means its item is deleted; a
// default-constructed `Credentials` therefore clears the account. The two items are written one
// after the other, so when the second throws, the first has already changed. That is why callers
// take a snapshot beforehand and write it back on failure.
void CalendarStore::storeCredentials(const std::string &accountID, const Credentials &credentials)
{
    const auto put = [&](const std::string &item, const std::optional<std::string> &value) {
        if (value) {
            m_keychain.set(*value, item);
        } else {
            // Skipping an absent value would not be enough: after saving an account without a
            // refresh token, the earlier token would still be in the keyring and `withCredentials`
            // would return it.
            m_keychain.remove(item);
        }
    };
    put(accessTokenItem(accountID), credentials.accessToken);
    put(refreshTokenItem(accountID), credentials.refreshToken);
}

// Lays the keyring's values over those read from the row. A keyring item wins over the column, and
// a missing item leaves the column's value standing. It is called once the database read has
// returned.
GoogleCalendarToken CalendarStore::withCredentials(GoogleCalendarToken token)
{
    Credentials credentials;
    try {
        credentials = loadCredentials(token.accountID);
    } catch (const std::exception &error) {
        throw PersistenceError::readFailed(error.what());
    }
    // Rows written before the credentials moved to the keyring still hold them in their columns.
    if (credentials.accessToken) {
        token.accessToken = *credentials.accessToken;
    }
    if (credentials.refreshToken) {
        token.refreshToken = *credentials.refreshToken;
    }
    return token;
}

void CalendarStore::saveToken(const GoogleCalendarToken &token)
{
    auto stored = token;
    // The caller's `updatedAt` is ignored in favour of the store's clock. `allAccounts` sorts by
    // this time, so the account saved last comes first.
    stored.updatedAt = DateCodec::truncatedToMilliseconds(m_clock.now());

    // The keyring is written first and put back if the database then fails, so that a failure
    // leaves both as they were without holding the database's writer across keyring calls.
    Credentials previous;
    try {
        // The snapshot has to be taken before the first keyring write. A failure at this point has
        // changed nothing, so it needs no restore, and it is reported as a write failure because
        // the caller asked for a save.
        previous = loadCredentials(stored.accountID);
    } catch (const std::exception &error) {
        throw PersistenceError::writeFailed(error.what());
    }
    // Writing back the snapshot also deletes items that did not exist before, so a failed first
    // save of an account leaves no items behind. Exceptions are swallowed so that the caller
    // receives the error that caused the rollback, not one from the rollback itself.
    const auto restorePrevious = [&] {
        try {
            storeCredentials(stored.accountID, previous);
        } catch (const std::exception &) {
            // The keyring just refused a write; nothing more can be done here.
        }
    };
    try {
        // Stands inside the `try` because it can fail after replacing only the first of the two
        // items, which needs the restore just as a database failure does.
        storeCredentials(stored.accountID, {stored.accessToken, stored.refreshToken});
        store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
            // The token columns get the literals '' and NULL, and the conflict branch copies them
            // through `excluded`, so saving an account also blanks tokens an older row still held.
            // The literals take no parameter: `expires_at` is the fifth column but parameter 3.
            auto &statement = store::statement(db, R"(INSERT INTO google_calendar_tokens
    (account_id, email, access_token, refresh_token, expires_at, scopes, updated_at)
VALUES (?, ?, '', NULL, ?, ?, ?)
ON CONFLICT(account_id) DO UPDATE SET
    email = excluded.email,
    access_token = excluded.access_token,
    refresh_token = excluded.refresh_token,
    expires_at = excluded.expires_at,
    scopes = excluded.scopes,
    updated_at = excluded.updated_at)");
            statement.bind(1, stored.accountID);
            store::bindText(statement, 2, stored.email);
            store::bindDate(statement, 3, stored.expiresAt);
            statement.bind(4, stored.scopes);
            store::bindDate(statement, 5, stored.updatedAt);
            statement.exec();
        });
    } catch (const PersistenceError &) {
        // This handler must come before the one for `std::exception`, the base class of
        // `PersistenceError`. Otherwise the error would be wrapped in a second one, losing its
        // kind and taking its whole user message as the new reason.
        restorePrevious();
        throw;
    } catch (const std::exception &error) {
        restorePrevious();
        throw PersistenceError::writeFailed(error.what());
    }
}

// The row decides whether an account exists: without one the result is empty and the keyring is
// not asked. Throws a read failure when the row exists but the keyring cannot be read.
std::optional<GoogleCalendarToken> CalendarStore::token(std::string_view accountID)
{
    auto row = store::findOne(m_database.writer(),
                              "SELECT * FROM google_calendar_tokens WHERE account_id = ?",
                              accountID, readToken);
    if (!row) {
        return std::nullopt;
    }
    return withCredentials(std::move(*row));
}

std::vector<GoogleCalendarToken> CalendarStore::allAccounts()
{
    auto rows = store::readOrFail(m_database.writer(), [](SQLite::Database &db) {
        auto &statement =
            store::statement(db, "SELECT * FROM google_calendar_tokens ORDER BY updated_at DESC");
        return store::collect(statement, readToken);
    });
    // Runs after the query's callback has finished, so the keyring calls, two for each account, do
    // not take place inside the database read. A keyring failure for one account makes the whole
    // call throw.
    for (auto &row : rows) {
        row = withCredentials(std::move(row));
    }
    return rows;
}

bool CalendarStore::deleteAccount(std::string_view accountID)
{
    const std::string account(accountID);
    // Checked first so that an unknown account returns false without any keyring access.
    const bool exists = store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "SELECT COUNT(*) FROM google_calendar_tokens WHERE account_id = ?");
        statement.bind(1, account);
        // COUNT(*) yields exactly one row even when nothing matches, so the step's result needs no
        // check before the column is read.
        statement.executeStep();
        return statement.getColumn(0).getInt64() > 0;
    });
    if (!exists) {
        return false;
    }
    Credentials previous;
    try {
        previous = loadCredentials(account);
    } catch (const std::exception &error) {
        throw PersistenceError::writeFailed(error.what());
    }
    const auto restorePrevious = [&] {
        try {
            storeCredentials(account, previous);
        } catch (const std::exception &) {
            // The keyring just refused a write; nothing more can be done here.
        }
    };
    try {
        // The empty `Credentials` removes both items. As in `saveToken`, the keyring changes
        // before the database, and the handlers below write the snapshot back if either step
        // throws.
        storeCredentials(account, {});
        return store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
            auto &statement =
                store::statement(db, "DELETE FROM google_calendar_tokens WHERE account_id = ?");
            statement.bind(1, account);
            // `exec()` returns the number of rows deleted, so the result is false if the row has
            // gone since the check above.
            return statement.exec() > 0;
        });
    } catch (const PersistenceError &) {
        restorePrevious();
        throw;
    } catch (const std::exception &error) {
        restorePrevious();
        throw PersistenceError::writeFailed(error.what());
    }
}

// Every column except the id is taken from `calendar`. A caller that only wants to change the
// selection must therefore pass the stored `lastSyncedAt` and the other values along, or they are
// overwritten.
void CalendarStore::upsert(const GoogleCalendar &calendar)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // Overwritten in place: a REPLACE would delete the calendar's events with the old row.
        auto &statement = store::statement(db, R"(INSERT INTO google_calendars
    (id, account_id, summary, time_zone, is_selected, last_synced_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    account_id = excluded.account_id,
    summary = excluded.summary,
    time_zone = excluded.time_zone,
    is_selected = excluded.is_selected,
    last_synced_at = excluded.last_synced_at)");
        statement.bind(1, calendar.id);
        statement.bind(2, calendar.accountID);
        statement.bind(3, calendar.summary);
        store::bindText(statement, 4, calendar.timeZone);
        // Stored as 1 or 0; `selectedCalendars` compares the column with 1.
        statement.bind(5, calendar.isSelected ? 1 : 0);
        store::bindDate(statement, 6, calendar.lastSyncedAt);
        statement.exec();
    });
}

// The query has no ORDER BY, so callers must not rely on the order of the calendars.
std::vector<GoogleCalendar> CalendarStore::selectedCalendars(std::string_view accountID)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(db, R"(SELECT * FROM google_calendars
WHERE account_id = ? AND is_selected = 1)");
        statement.bind(1, std::string(accountID));
        return store::collect(statement, readCalendar);
    });
}

// Clears the calendar's events and inserts the new list within one write callback; an empty list
// just clears. Rows are stored under the `calendarID` argument, and the `calendarID` inside each
// event is not consulted.
void CalendarStore::replaceEvents(std::string_view calendarID,
                                  const std::vector<CalendarEvent> &events)
{
    const std::string calendar(calendarID);
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // The old rows must go first: the insert below has no conflict clause, so an event that is
        // still in the new list would collide with its own earlier row.
        auto &clear = store::statement(db, "DELETE FROM calendar_events WHERE calendar_id = ?");
        clear.bind(1, calendar);
        clear.exec();

        auto &owner = store::statement(db, "SELECT calendar_id FROM calendar_events WHERE id = ?");
        auto &insert = store::statement(db, R"(INSERT INTO calendar_events
    (id, calendar_id, summary, starts_at, ends_at, meeting_url, location, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?))");
        for (const auto &event : events) {
            // An event shared by two selected calendars has one id: it stays with the calendar
            // that stored it first instead of failing this calendar's sync every time.
            owner.reset();
            owner.bind(1, event.id);
            // If calendar A already stored event "e1", syncing B finds A as the owner and skips
            // it. Once A is replaced by a list without "e1", the next sync of B finds no owner and
            // stores the event under B.
            if (owner.executeStep() && owner.getColumn(0).getString() != calendar) {
                continue;
            }
            // Ends the lookup before the insert writes to the table it was reading.
            owner.reset();
            // SQLite refuses new bindings on a statement that has run and not been reset, which is
            // its state from the second inserted event on.
            insert.reset();
            insert.bind(1, event.id);
            insert.bind(2, calendar);
            insert.bind(3, event.summary);
            store::bindDate(insert, 4, event.startsAt);
            store::bindDate(insert, 5, event.endsAt);
            // Bound even when absent: parameters keep their values across `reset()`, so skipping
            // the call would give this event the previous one's link.
            store::bindText(insert, 6, event.meetingURL);
            store::bindText(insert, 7, event.location);
            store::bindDate(insert, 8, event.updatedAt);
            insert.exec();
        }
    });
}

// Filters on the end, so meetings in progress are included: at 10:15 one from 10:00 to 10:30 is
// still returned, ahead of one starting at 11:00. SQLite treats a negative limit as no bound.
std::vector<CalendarEvent> CalendarStore::upcomingEvents(std::int64_t limit)
{
    const auto now = m_clock.now();
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(db, R"(SELECT * FROM calendar_events
WHERE ends_at >= ?
ORDER BY starts_at ASC
LIMIT ?)");
        store::bindDate(statement, 1, now);
        statement.bind(2, limit);
        return store::collect(statement, readEvent);
    });
}

// Filters on the start, unlike `upcomingEvents`, so meetings already running are left out. At
// 10:00 with 300 seconds it returns events starting from 10:00 to 10:05, both ends included. A
// negative window ends before it starts and matches nothing.
std::vector<CalendarEvent> CalendarStore::imminentEvents(double seconds)
{
    // NaN has to be caught before the conversion below, since clamping does not remove it and
    // turning it into an integer tick count is undefined.
    if (std::isnan(seconds)) {
        return {};
    }
    // Beyond a few centuries the clock's range ends; no event lies that far anyway.
    constexpr double kLongestWindow = 3e9;
    // Clamping happens while the value is still a double, so infinity becomes 3e9 seconds, about
    // 95 years. Even with nanosecond ticks that is 3e18, below the 64-bit limit of about 9.2e18,
    // and leaves room for adding the current time.
    const auto window = std::chrono::duration_cast<Instant::duration>(
        std::chrono::duration<double>(std::clamp(seconds, -kLongestWindow, kLongestWindow)));
    const auto start = m_clock.now();
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(db, R"(SELECT * FROM calendar_events
WHERE starts_at >= ? AND starts_at <= ?
ORDER BY starts_at ASC)");
        store::bindDate(statement, 1, start);
        store::bindDate(statement, 2, start + window);
        return store::collect(statement, readEvent);
    });
}

} // namespace sayvelo
