// The home page's reads over the application's stores.
#include "Home/HomeData.hpp"

#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

namespace sayvelo {

// Passes each of the home page's reads straight to the store or settings object it borrows and
// keeps no results itself.
std::vector<TranscriptionRecord> StoreHomeData::recent(std::int64_t limit)
{
    return m_transcriptions.recent(limit);
}

std::vector<TranscriptionRecord> StoreHomeData::since(Instant start, std::int64_t limit)
{
    return m_transcriptions.since(start, limit);
}

std::vector<CalendarEvent> StoreHomeData::imminentEvents(double seconds)
{
    // The calendar store is built for this one call, with an empty in-memory keychain instead of
    // stored credentials and the clock that decides what counts as now.
    return CalendarStore(m_database, m_noCredentials, m_clock).imminentEvents(seconds);
}

std::string StoreHomeData::dictationHotkey() { return m_settings.get(SettingKeys::dictationHotkey()); }

std::string StoreHomeData::activationMode() { return m_settings.get(SettingKeys::activationMode()); }

} // namespace sayvelo
