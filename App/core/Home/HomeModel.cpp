// Loading and wording the home page.
#include "Home/HomeModel.hpp"

#include "Dictation/DictationState.hpp"
#include "Home/HomeData.hpp"

#include <HotkeyKit/HotkeySpec.hpp>

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <cstdio>
#include <utility>

namespace sayvelo {

// Gathers the home page's data off the main thread and words it for display. `reload()` fills a
// `Snapshot` on a worker and hands it whole to `publish()` on the main queue, so the published
// fields come from one reload together. Hints and figures are worded from those fields on each
// call, the greeting and the date from the clock. Row copies run apart from this, with a timer and
// a counter per record id in `m_copies`. Work that comes back late checks a token before it
// touches the model.
struct HomeModel::Snapshot {
    std::vector<TranscriptionRecord> recent;
    std::vector<CalendarEvent> upcoming;
    std::vector<TranscriptionRecord> today;
    std::string hotkeyRaw;
    std::string activationMode;
};

namespace {

// Wraps one read at a time, so a calendar read that throws still leaves the dictations on the
// page. The result type must have an empty value that `{}` can build.
template <typename Read>
auto orEmpty(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

HomeModel::HomeModel(std::shared_ptr<HomeData> data, ThreadPool &pool, MainQueue &mainQueue,
                     Clock &clock, LocaleSettings locale)
    : m_data(std::move(data)), m_pool(pool), m_mainQueue(mainQueue), m_clock(clock),
      m_locale(std::move(locale))
{
}

HomeModel::~HomeModel()
{
    // A timer that has already fired may have left a task in the main queue; cancelling cannot
    // recall it, and the token check in that task covers the case.
    for (const auto &[id, feedback] : m_copies) {
        if (feedback.timer) {
            m_clock.cancel(*feedback.timer);
        }
    }
}

void HomeModel::reload()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const Instant now = m_clock.now();
    // Worked out here once, so the worker needs neither the clock nor the locale.
    const Instant today = startOfDay(now, m_locale);
    m_pool.postTaskAndReply(
        [data = m_data, today] {
            // Runs on a worker and must not use `this`: the model may be gone by now, while the
            // captured `data` pointer keeps the source alive.
            Snapshot snapshot;
            snapshot.recent = orEmpty([&] { return data->recent(kRecentLimit); });
            snapshot.today = orEmpty([&] { return data->since(today, kTodayLimit); });
            snapshot.upcoming =
                orEmpty([&] { return data->imminentEvents(kUpcomingWindowSeconds); });
            snapshot.hotkeyRaw = data->dictationHotkey();
            snapshot.activationMode = data->activationMode();
            return snapshot;
        },
        m_mainQueue,
        [this, token = m_tokens.token()](Snapshot snapshot) {
            if (token.isAlive()) {
                publish(std::move(snapshot));
            }
        });
}

void HomeModel::publish(Snapshot snapshot)
{
    m_recent = std::move(snapshot.recent);
    m_upcoming = std::move(snapshot.upcoming);
    // The read stops at `kTodayLimit`, so all three figures cover at most the newest 1000
    // dictations of the day.
    m_todaysCount = static_cast<std::int64_t>(snapshot.today.size());
    // The totals are added up from zero on each publish, since every snapshot holds the whole day
    // again.
    m_todaysDuration = 0;
    m_todaysWords = 0;
    for (const auto &record : snapshot.today) {
        m_todaysDuration += record.durationSeconds;
        m_todaysWords += wordCount(record.text);
    }
    m_hotkeyRaw = std::move(snapshot.hotkeyRaw);
    m_activationMode = std::move(snapshot.activationMode);
    if (onChanged) {
        onChanged();
    }
}

void HomeModel::dictationStateChanged(const DictationState &state)
{
    if (state.is(DictationState::Kind::Idle)) {
        reload();
    }
}

std::string HomeModel::greetingForHour(int hour)
{
    if (hour >= 5 && hour <= 11) {
        return "Good morning";
    }
    if (hour >= 12 && hour <= 16) {
        return "Good afternoon";
    }
    if (hour >= 17 && hour <= 21) {
        return "Good evening";
    }
    // What is left is 22 to 23 and 0 to 4.
    return "Good night";
}

std::string HomeModel::greeting() const
{
    return greetingForHour(hourOfDay(m_clock.now(), m_locale));
}

std::string HomeModel::dateText() const
{
    return formatDatePattern(m_clock.now(), "MMM d, EEEE", m_locale);
}

std::string HomeModel::verb(std::string_view activationMode)
{
    return activationMode == "tap" ? "Tap" : "Hold";
}

std::string HomeModel::keyLabel() const
{
    const auto spec = HotkeySpec::fromSettingsString(m_hotkeyRaw);
    // Text that does not parse as a hotkey gives a neutral phrase, so the hint still reads as a
    // sentence.
    return spec ? spec->displayLabel() : "your hotkey";
}

std::string HomeModel::heroHint() const
{
    return verb(m_activationMode) + " " + keyLabel() + " anywhere on your computer and speak.";
}

std::string HomeModel::emptyHint() const
{
    return verb(m_activationMode) + " " + keyLabel() +
           " in any text field and speak. Your transcriptions will appear here.";
}

std::int64_t HomeModel::wordCount(std::string_view text)
{
    std::int64_t words = 0;
    bool inWord = false;
    for (const char c : text) {
        // Only a space ends a word: "a  b" counts 2 because the second space changes nothing,
        // while "a\nb" counts 1.
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::string HomeModel::minutesText(double seconds)
{
    char buffer[64];
    // 90 s is 1.5 and gives "2"; 150 s is 2.5 and also gives "2".
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds / 60.0);
    return buffer;
}

std::vector<HomeModel::Figure> HomeModel::figures() const
{
    return {
        {"Today", std::to_string(m_todaysCount), "dictations"},
        {"Spoken", minutesText(m_todaysDuration), "minutes"},
        {"Words", std::to_string(m_todaysWords), "transcribed"},
    };
}

std::string HomeModel::eventTime(const CalendarEvent &event) const
{
    return formatDateSkeleton(event.startsAt, "jmm", m_locale);
}

std::string HomeModel::rowTimestamp(const TranscriptionRecord &record) const
{
    return formatDateSkeleton(record.timestamp, "MMMdjmm", m_locale);
}

void HomeModel::copy(const TranscriptionRecord &record)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (copyText) {
        copyText(record.text);
    }
    // Creates the entry on a row's first copy. Map references stay valid when other rows are
    // added, so `feedback` can be used to the end.
    auto &feedback = m_copies[record.id];
    if (feedback.timer) {
        m_clock.cancel(*feedback.timer);
    }
    // Marks any clearing task already queued for this row as outdated. With copies at 0 s and 1 s,
    // the mark goes at 2.5 s and not at 1.5 s.
    const auto generation = ++feedback.generation;
    setCopied(record.id, true);
    feedback.timer = m_clock.schedule(
        kCopiedFeedback,
        [&queue = m_mainQueue, token = m_tokens.token(), this, id = record.id, generation] {
            // The timer callback only posts; the token and the map are looked at on the main
            // queue, where the model lives.
            queue.post([token, this, id, generation] {
                if (!token.isAlive()) {
                    return;
                }
                auto found = m_copies.find(id);
                // Only the newest copy of the row may clear its mark.
                if (found != m_copies.end() && found->second.generation == generation) {
                    found->second.timer.reset();
                    setCopied(id, false);
                }
            });
        });
}

bool HomeModel::isCopied(const std::string &id) const
{
    const auto found = m_copies.find(id);
    return found != m_copies.end() && found->second.copied;
}

void HomeModel::setCopied(const std::string &id, bool copied)
{
    auto &feedback = m_copies[id];
    // A second copy while the mark still shows ends here, so the page is not told again.
    if (feedback.copied == copied) {
        return;
    }
    feedback.copied = copied;
    if (onCopiedChanged) {
        onCopiedChanged(id);
    }
}

} // namespace sayvelo
