// The home page's state: recent dictations, today's figures, upcoming events and the hints.
#pragma once

#include "Support/LocaleDates.hpp"

#include <PersistenceKit/CalendarEvent.hpp>
#include <PersistenceKit/TranscriptionRecord.hpp>

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/WeakToken.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class DictationState;
class HomeData;
class MainQueue;
class ThreadPool;

/// Loads what the home page shows and words it. `reload()` reads on the pool and publishes
/// every field at once on the main queue; each read that fails reads as empty. The page reloads
/// when it is shown and whenever dictation returns to idle. A row copy writes the text through
/// `copyText` and shows "Copied" for 1.5 s after the latest copy of that row. Main thread only;
/// owned by its page; borrows the data, pool, queue and clock, which must outlive it.
class HomeModel {
public:
    static constexpr std::int64_t kRecentLimit = 10;
    static constexpr std::int64_t kTodayLimit = 1000;
    static constexpr double kUpcomingWindowSeconds = 6 * 3600;
    static constexpr auto kCopiedFeedback = std::chrono::milliseconds(1500);

    /// One of the three figures of the hero card.
    struct Figure {
        std::string label;
        std::string value;
        std::string unit;
        friend bool operator==(const Figure &, const Figure &) = default;
    };

    /// The data is shared with reloads still running on the pool, which may end after the page
    /// has gone.
    HomeModel(std::shared_ptr<HomeData> data, ThreadPool &pool, MainQueue &mainQueue,
              Clock &clock, LocaleSettings locale = {});
    ~HomeModel();
    HomeModel(const HomeModel &) = delete;
    HomeModel &operator=(const HomeModel &) = delete;

    /// Runs after a reload has published.
    std::function<void()> onChanged;
    /// Runs when a row's "Copied" mark appears or goes, with the row's record id.
    std::function<void(const std::string &id)> onCopiedChanged;
    /// Puts text on the clipboard (the window layer's); set before the first copy.
    std::function<void(const std::string &text)> copyText;

    /// Reads everything again; overlapping reloads each publish, the last one to answer last.
    void reload();
    /// The dictation state changed: a change to idle reloads.
    void dictationStateChanged(const DictationState &state);

    const std::vector<TranscriptionRecord> &recent() const { return m_recent; }
    const std::vector<CalendarEvent> &upcoming() const { return m_upcoming; }
    std::int64_t todaysCount() const { return m_todaysCount; }
    double todaysDuration() const { return m_todaysDuration; }
    std::int64_t todaysWords() const { return m_todaysWords; }
    const std::string &hotkeyRaw() const { return m_hotkeyRaw; }
    const std::string &activationMode() const { return m_activationMode; }

    /// "Good morning" and the like for the clock's current hour.
    std::string greeting() const;
    /// Today as "Mar 5, Thursday" in the user's locale.
    std::string dateText() const;
    /// The hero card's hint: "Hold Right Alt anywhere on your Mac and speak." and the like.
    std::string heroHint() const;
    /// The empty card's hint.
    std::string emptyHint() const;
    /// Today, Spoken, Words.
    std::vector<Figure> figures() const;
    /// An event's start as the locale writes a time ("3:30 PM").
    std::string eventTime(const CalendarEvent &event) const;
    /// A row's time stamp ("Mar 5, 3:07 PM").
    std::string rowTimestamp(const TranscriptionRecord &record) const;

    /// A click on a row, or its "Copy text" menu item.
    void copy(const TranscriptionRecord &record);
    bool isCopied(const std::string &id) const;

    static std::string greetingForHour(int hour);
    /// "Tap" for "tap", "Hold" for anything else.
    static std::string verb(std::string_view activationMode);
    /// Pieces of `text` split at U+0020 with empty pieces dropped.
    static std::int64_t wordCount(std::string_view text);
    /// Whole minutes of `seconds` with halves to even ("%.0f").
    static std::string minutesText(double seconds);

private:
    struct Snapshot;
    void publish(Snapshot snapshot);
    std::string keyLabel() const;
    void setCopied(const std::string &id, bool copied);

    std::shared_ptr<HomeData> m_data;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    Clock &m_clock;
    LocaleSettings m_locale;

    std::vector<TranscriptionRecord> m_recent;
    std::vector<CalendarEvent> m_upcoming;
    std::int64_t m_todaysCount = 0;
    double m_todaysDuration = 0;
    std::int64_t m_todaysWords = 0;
    std::string m_hotkeyRaw = "RightOption";
    std::string m_activationMode = "push";

    struct CopyFeedback {
        bool copied = false;
        std::uint64_t generation = 0;
        std::optional<Clock::TimerId> timer;
    };
    std::map<std::string, CopyFeedback> m_copies;

    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
