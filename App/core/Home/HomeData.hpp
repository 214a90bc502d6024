// The reads behind the home page: dictations, calendar events and the two hotkey settings.
#pragma once

#include <PersistenceKit/CalendarEvent.hpp>
#include <PersistenceKit/TranscriptionRecord.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>

#include <Core/AppClock.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sayvelo {

class Database;
class SettingsStore;
class TranscriptionsStore;

/// Blocking reads, called on worker threads. The store reads may throw; the settings reads
/// never do.
class HomeData {
public:
    virtual ~HomeData() = default;
    /// The newest dictations, newest first, at most `limit`.
    virtual std::vector<TranscriptionRecord> recent(std::int64_t limit) = 0;
    /// Dictations at or after `start`, newest first, at most `limit`.
    virtual std::vector<TranscriptionRecord> since(Instant start, std::int64_t limit) = 0;
    /// Calendar events starting from now to now + `seconds`, both included, earliest first.
    virtual std::vector<CalendarEvent> imminentEvents(double seconds) = 0;
    /// The settings text of the dictation hotkey ("RightOption" when unset).
    virtual std::string dictationHotkey() = 0;
    /// "push" or "tap" ("push" when unset).
    virtual std::string activationMode() = 0;
};

/// The application's stores and settings. Any thread; borrows everything, which must outlive it.
class StoreHomeData final : public HomeData {
public:
    /// `clock` tells the calendar what "now" is.
    StoreHomeData(TranscriptionsStore &transcriptions, Database &database,
                  const SettingsStore &settings, const AppClock &clock)
        : m_transcriptions(transcriptions), m_database(database), m_settings(settings),
          m_clock(clock)
    {
    }

    std::vector<TranscriptionRecord> recent(std::int64_t limit) override;
    std::vector<TranscriptionRecord> since(Instant start, std::int64_t limit) override;
    std::vector<CalendarEvent> imminentEvents(double seconds) override;
    std::string dictationHotkey() override;
    std::string activationMode() override;

private:
    TranscriptionsStore &m_transcriptions;
    Database &m_database;
    const SettingsStore &m_settings;
    const AppClock &m_clock;
    // Event reads never touch the calendar accounts' keyring items.
    InMemoryKeychainStore m_noCredentials;
};

} // namespace sayvelo
