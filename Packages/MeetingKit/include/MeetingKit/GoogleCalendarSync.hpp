// Keeps the stored events of the selected Google calendars current, with back-off on failure.
#pragma once

#include "MeetingKit/GoogleCalendarClient.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>
#include <PersistenceKit/CalendarEvent.hpp>
#include <PersistenceKit/GoogleCalendarToken.hpp>

#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace sayvelo {

class CalendarStore;

/// In a background loop, renews each stored account's access token shortly before it runs out,
/// fetches each selected calendar's events for a window ahead and makes them the calendar's
/// stored events. After a failed pass it pauses by doubling steps up to a cap; after a good
/// one, the base interval. Any thread; serialises internally. Owned by its host; the
/// destructor stops the loop. Borrows the store and the clock, which must outlive it.
class GoogleCalendarSync {
public:
    /// A host supplies them all; none has a default.
    struct Config {
        /// The pause after a good pass, and the unit of the back-off.
        Clock::Duration baseInterval;
        /// The longest pause after failed passes.
        Clock::Duration backoffCap;
        /// A token with less lifetime left than this is renewed before use.
        Clock::Duration leewayBeforeRefresh;
        /// The length of the fetched window, from the moment of each fetch.
        Clock::Duration lookahead;

        friend bool operator==(const Config &, const Config &) = default;
    };

    /// `clock` dates the windows and records and runs the pauses.
    GoogleCalendarSync(GoogleCalendarClient client, CalendarStore &store, Config config,
                       Clock &clock);
    ~GoogleCalendarSync();
    GoogleCalendarSync(const GoogleCalendarSync &) = delete;
    GoogleCalendarSync &operator=(const GoogleCalendarSync &) = delete;

    /// Starts the loop, whose first pass begins at once; does nothing while one runs.
    void start();
    /// Ends the loop: a pause ends at once, a pass in flight has its requests cancelled. A
    /// later `start` begins a new loop.
    void stop();
    /// One pass over every account, most recently saved first; throws the first failure
    /// (`CalendarError`, the HTTP client's error, `PersistenceError`), leaving the accounts
    /// after it for the next pass and keeping what was done before it.
    void syncOnce(std::stop_token stop = {});

    /// The pause after `failures` failed passes in a row: `base` for none, then base times 1,
    /// 2, 4, ... up to 256 from the ninth on, never more than `cap`.
    static Clock::Duration backoffDelay(int failures, Clock::Duration base, Clock::Duration cap);
    /// The stored form of `item` under `calendarID`, fetched at `now`; none when its start or
    /// end cannot be read.
    static std::optional<CalendarEvent> mapEvent(const GoogleCalendarClient::EventItem &item,
                                                 std::string_view calendarID, Instant now);
    /// The instant of a start or end: its RFC 3339 "dateTime" (with or without fractional
    /// seconds; "date" is then not consulted), else its "date" at midnight UTC, else none.
    static std::optional<Instant> parseEventDate(const GoogleCalendarClient::EventItem::When &when);

private:
    void runLoop(std::stop_token stop);
    void sync(GoogleCalendarToken account, std::stop_token stop);

    const GoogleCalendarClient m_client;
    CalendarStore &m_store;
    const Config m_config;
    Clock &m_clock;
    const Logger m_log;

    Mutex m_mutex;
    std::optional<std::jthread> m_loopTask SAYVELO_GUARDED_BY(m_mutex);
    // Touched only by the loop; kept across stop and start.
    int m_consecutiveFailures = 0;
};

} // namespace sayvelo
