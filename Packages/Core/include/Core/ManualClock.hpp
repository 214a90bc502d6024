// A clock that only moves when a test advances it.
#pragma once

#include "Core/Assert.hpp"
#include "Core/Clock.hpp"
#include "Core/Mutex.hpp"

#include <condition_variable>
#include <map>
#include <set>
#include <utility>

namespace sayvelo {

/// Test clock: time stands still until `advance`. Delayed tasks run inside `advance`, in due
/// order, on the advancing thread; threads blocked in `sleepFor` wake once their time has come.
/// Any thread; serialises internally. Owned by the test.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = Instant{std::chrono::seconds{1'700'000'000}});

    Instant now() const override;
    TimePoint monotonicNow() const override;
    bool sleepFor(Duration duration, std::stop_token stop = {}) override;
    TimerId schedule(Duration delay, UniqueFunction<void()> task) override;
    bool cancel(TimerId id) override;

    /// Moves time forward by `duration`, running every task that falls due on the way (also
    /// ones scheduled by those tasks) at its own due time.
    void advance(Duration duration);
    /// Number of tasks still waiting for their time.
    std::size_t pendingTasks() const;
    /// Number of threads blocked in `sleepFor` whose time has not come yet. One that `advance`
    /// has released no longer counts, even before it wakes, so a test that waits for it to sleep
    /// again waits for its next sleep.
    std::size_t sleepingThreads() const;
    /// Blocks (in real time, up to `timeout`) until at least `count` threads sleep on this clock
    /// (as `sleepingThreads` counts them); returns whether they did. Lets a test advance only
    /// once a worker is really waiting.
    bool waitForSleepers(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable Mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    Duration m_elapsed SAYVELO_GUARDED_BY(m_mutex){};
    Instant m_start;
    TimerId m_nextId SAYVELO_GUARDED_BY(m_mutex) = 1;
    // Keyed by (due time, id) so equal due times run in scheduling order.
    std::map<std::pair<Duration, TimerId>, UniqueFunction<void()>> m_tasks SAYVELO_GUARDED_BY(m_mutex);
    // The deadline of each thread in `sleepFor`.
    std::multiset<Duration> m_sleepers SAYVELO_GUARDED_BY(m_mutex);

    std::size_t waitingSleepers() const SAYVELO_REQUIRES(m_mutex);
};

} // namespace sayvelo
