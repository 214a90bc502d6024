// The calendar sync loop, one pass over the accounts, and the mapping of fetched events.
#include "MeetingKit/GoogleCalendarSync.hpp"

#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/DateCodec.hpp>

#include <algorithm>
#include <exception>

namespace sayvelo {
namespace {

// "yyyy-MM-dd" and nothing else, as a day of the UTC calendar.
std::optional<Instant> parseDay(std::string_view text)
{
    // The length is tested first, which makes the two index reads valid. "2024-05-01" passes,
    // while "2024-5-1" has 8 characters and is refused. DateCodec::parse is also used for full
    // date-times below, hence the shape test here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    return DateCodec::parse(text);
}

// An RFC 3339 internet date-time with fractional seconds, or else one without.
std::optional<Instant> parseInternetDateTime(std::string_view text)
{
    if (auto whole = DateCodec::parseInternet(text)) {
        return whole;
    }
    // "yyyy-MM-ddTHH:mm:ss" then "." and at least one digit, then the zone.
    constexpr std::size_t kSecondsEnd = 19;
    // The length must exceed 20, so that at least one character follows the dot at index 19.
    if (text.size() <= kSecondsEnd + 1 || text[kSecondsEnd] != '.') {
        return std::nullopt;
    }
    std::size_t zone = kSecondsEnd + 1;
    while (zone < text.size() && text[zone] >= '0' && text[zone] <= '9') {
        ++zone;
    }
    if (zone == kSecondsEnd + 1) {
        return std::nullopt;
    }
    // For "2024-05-01T10:00:00.250Z" the digits end at index 23, leaving "2024-05-01T10:00:00Z".
    // That shortened text must pass the strict parser; the full text is then parsed so that the
    // fraction is not lost.
    const std::string withoutFraction =
        std::string(text.substr(0, kSecondsEnd)) + std::string(text.substr(zone));
    if (!DateCodec::parseInternet(withoutFraction)) {
        return std::nullopt;
    }
    return DateCodec::parse(text);
}

} // namespace

GoogleCalendarSync::GoogleCalendarSync(GoogleCalendarClient client, CalendarStore &store,
                                       Config config, Clock &clock)
    : m_client(std::move(client)), m_store(store), m_config(config), m_clock(clock),
      m_log(Log::make("GoogleCalendarSync"))
{
}

GoogleCalendarSync::~GoogleCalendarSync()
{
    // The loop's thread uses this object through its captured pointer, so it has to be joined
    // before the members are destroyed.
    stop();
}

void GoogleCalendarSync::start()
{
    MutexLock lock(m_mutex);
    // A second start while a loop is held does nothing. After stop has emptied the slot, start
    // creates a new loop.
    if (m_loopTask) {
        return;
    }
    m_loopTask.emplace([this](std::stop_token stop) { runLoop(stop); });
}

void GoogleCalendarSync::stop()
{
    // Declared outside the locked block so that its destructor, which requests the stop and joins,
    // runs after the mutex is released.
    std::optional<std::jthread> loop;
    {
        MutexLock lock(m_mutex);
        loop.swap(m_loopTask);
    }
    // Joined without the lock: the loop's pass may take a moment to see its cancellation.
}

void GoogleCalendarSync::runLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        Clock::Duration pause = m_config.baseInterval;
        try {
            // An exception ends the pass at once: accounts and calendars not yet reached wait for
            // the next one, and what was already stored stays. One complete pass resets the
            // failure count.
            syncOnce(stop);
            m_consecutiveFailures = 0;
        } catch (const std::exception &error) {
            ++m_consecutiveFailures;
            pause = backoffDelay(m_consecutiveFailures, m_config.baseInterval, m_config.backoffCap);
            m_log->error("calendar sync failed ({}x): {}", m_consecutiveFailures, error.what());
        }
        // The pause ends early when a stop is requested, so stop does not have to wait out a long
        // backoff.
        if (!m_clock.sleepFor(pause, stop)) {
            return;
        }
    }
}

void GoogleCalendarSync::syncOnce(std::stop_token stop)
{
    for (auto &account : m_store.allAccounts()) {
        sync(std::move(account), stop);
    }
}

// The account is a private copy, so a renewed access token is used for the fetches below as well
// as being saved.
void GoogleCalendarSync::sync(GoogleCalendarToken account, std::stop_token stop)
{
    // Compared as instants: the time left until a stored expiry centuries away (or ago) does
    // not fit a duration.
    const bool expiring =
        account.expiresAt <
        m_clock.now() + std::chrono::duration_cast<Instant::duration>(m_config.leewayBeforeRefresh);
    // Without a usable refresh token the pass goes on with the stored access token, even if it is
    // about to expire.
    if (expiring && account.refreshToken && !account.refreshToken->empty()) {
        const auto renewed = m_client.refresh(*account.refreshToken, stop);
        account.accessToken = renewed.accessToken;
        account.expiresAt = renewed.expiresAt;
        // A refresh that returns no new refresh token leaves the old one valid for the next time,
        // so it must not be overwritten with nothing.
        if (renewed.refreshToken) {
            account.refreshToken = renewed.refreshToken;
        }
        // Saved before the fetches, so a failure in one of them does not lose the renewed tokens.
        m_store.saveToken(account);
    }
    for (auto calendar : m_store.selectedCalendars(account.accountID)) {
        const Instant from = m_clock.now();
        const Instant through =
            from + std::chrono::duration_cast<Instant::duration>(m_config.lookahead);
        const auto items =
            m_client.fetchEvents(calendar.id, account.accessToken, from, through, stop);
        std::vector<CalendarEvent> events;
        // One timestamp is shared by the events of this fetch, as their updatedAt.
        const Instant fetchedAt = m_clock.now();
        for (const auto &item : items) {
            if (auto event = mapEvent(item, calendar.id, fetchedAt)) {
                events.push_back(std::move(*event));
            }
        }
        // Reached only after a successful fetch, so a failed request leaves the calendar's stored
        // events alone. An empty list is passed on too, which is how a calendar with no more
        // events in the window loses its old ones.
        m_store.replaceEvents(calendar.id, events);
        calendar.lastSyncedAt = m_clock.now();
        m_store.upsert(calendar);
    }
}

Clock::Duration GoogleCalendarSync::backoffDelay(int failures, Clock::Duration base,
                                                 Clock::Duration cap)
{
    if (failures <= 0) {
        return base;
    }
    // The factor doubles per failure, from 1 for the first to 256 from the ninth on; the limit
    // keeps the shift within an int. With a base of 60 seconds and a cap of an hour, the third
    // failure waits 240 seconds, and the seventh waits 3600 instead of 3840.
    const int factor = failures < 10 ? 1 << (failures - 1) : 256;
    return std::min(cap, base * factor);
}

std::optional<CalendarEvent>
GoogleCalendarSync::mapEvent(const GoogleCalendarClient::EventItem &item,
                             std::string_view calendarID, Instant now)
{
    const auto startsAt = parseEventDate(item.start);
    const auto endsAt = parseEventDate(item.end);
    // An event with either date missing or unreadable is skipped, without failing the rest of its
    // calendar.
    if (!startsAt || !endsAt) {
        return std::nullopt;
    }
    CalendarEvent event;
    event.id = item.id;
    event.calendarID = std::string(calendarID);
    // Only a missing title is replaced; an empty one is kept as it is.
    event.summary = item.summary.value_or("Untitled");
    event.startsAt = *startsAt;
    event.endsAt = *endsAt;
    event.meetingURL = item.hangoutLink;
    event.location = item.location;
    event.updatedAt = now;
    return event;
}

// A dateTime takes precedence over a date, and one that cannot be read gives nullopt without
// falling back. An all-day date becomes a day of the UTC calendar; the separate timeZone text is
// not consulted.
std::optional<Instant>
GoogleCalendarSync::parseEventDate(const GoogleCalendarClient::EventItem::When &when)
{
    if (when.dateTime) {
        return parseInternetDateTime(*when.dateTime);
    }
    if (when.date) {
        return parseDay(*when.date);
    }
    return std::nullopt;
}

} // namespace sayvelo
