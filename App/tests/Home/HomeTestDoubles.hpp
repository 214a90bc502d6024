// Home data and a dictation control the tests script.
#pragma once

#include <Home/DictationControl.hpp>
#include <Home/HomeData.hpp>

#include <atomic>
#include <mutex>

namespace sayvelo::test {

/// Answers from the lists set on it; any read can be made to throw. Counts reloads by the
/// number of `recent` reads. Any thread; serialises internally.
class FakeHomeData final : public HomeData {
public:
    std::vector<TranscriptionRecord> recentRecords;
    std::vector<TranscriptionRecord> todayRecords;
    std::vector<CalendarEvent> events;
    std::string hotkey = "RightOption";
    std::string mode = "push";
    bool recentFails = false;
    bool sinceFails = false;
    bool eventsFail = false;

    std::vector<TranscriptionRecord> recent(std::int64_t limit) override;
    std::vector<TranscriptionRecord> since(Instant start, std::int64_t limit) override;
    std::vector<CalendarEvent> imminentEvents(double seconds) override;
    std::string dictationHotkey() override;
    std::string activationMode() override;

    int recentReads() const { return m_recentReads; }

private:
    std::mutex m_mutex;
    std::atomic<int> m_recentReads{0};
};

/// A dictation state set by the test; counts toggles.
class FakeDictationControl final : public DictationControl {
public:
    DictationState state() const override { return m_state; }
    void toggle() override { ++toggles; }
    void setState(DictationState state)
    {
        if (state != m_state) {
            m_state = std::move(state);
            notifyStateChanged();
        }
    }
    int toggles = 0;

private:
    DictationState m_state = DictationState::idle();
};

TranscriptionRecord record(std::string id, std::string text, Instant timestamp,
                           double durationSeconds = 0);
CalendarEvent event(std::string id, std::string summary, Instant startsAt);

} // namespace sayvelo::test
