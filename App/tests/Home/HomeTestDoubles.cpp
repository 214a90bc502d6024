// The scripted home data.
#include "HomeTestDoubles.hpp"

#include <stdexcept>

namespace sayvelo::test {

// Serves scripted lists to the model under one lock, since reads come from a pool thread, and
// throws instead where the matching flag is set. The limits, start time and look-ahead passed in
// are ignored, so choosing the right rows is left to the test. The two builders fill in just
// enough of a record or event to be stored or listed.
std::vector<TranscriptionRecord> FakeHomeData::recent(std::int64_t)
{
    std::lock_guard lock(m_mutex);
    // Counted before the possible throw, so a failed read still counts as a reload.
    ++m_recentReads;
    if (recentFails) {
        throw std::runtime_error("recent failed");
    }
    return recentRecords;
}

std::vector<TranscriptionRecord> FakeHomeData::since(Instant, std::int64_t)
{
    std::lock_guard lock(m_mutex);
    if (sinceFails) {
        throw std::runtime_error("since failed");
    }
    return todayRecords;
}

std::vector<CalendarEvent> FakeHomeData::imminentEvents(double)
{
    std::lock_guard lock(m_mutex);
    if (eventsFail) {
        throw std::runtime_error("calendar failed");
    }
    return events;
}

std::string FakeHomeData::dictationHotkey()
{
    std::lock_guard lock(m_mutex);
    return hotkey;
}

std::string FakeHomeData::activationMode()
{
    std::lock_guard lock(m_mutex);
    return mode;
}

TranscriptionRecord record(std::string id, std::string text, Instant timestamp,
                           double durationSeconds)
{
    return TranscriptionRecord{std::move(id), timestamp, std::move(text), std::nullopt,
                               durationSeconds, "openai", std::nullopt, std::nullopt};
}

// Events last 30 minutes and belong to the calendar "primary", the id the store test saves its
// calendar under.
CalendarEvent event(std::string id, std::string summary, Instant startsAt)
{
    CalendarEvent made;
    made.id = std::move(id);
    made.calendarID = "primary";
    made.summary = std::move(summary);
    made.startsAt = startsAt;
    made.endsAt = startsAt + std::chrono::minutes(30);
    made.updatedAt = startsAt;
    return made;
}

} // namespace sayvelo::test
