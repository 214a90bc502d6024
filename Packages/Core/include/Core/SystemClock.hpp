// The real clock: system time, a monotonic time that runs through sleep, and delayed tasks.
#pragma once

#include "Core/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace sayvelo {

/// The real time. Monotonic time, waits and delays are kept on `BootTimeClock`, so they count
/// the time the machine sleeps. Delayed tasks start in due order on the clock's own worker
/// threads, at most `maxWorkers` of them: tasks due together (as every late timer is after a
/// resume from sleep) run side by side up to that bound and the rest wait their turn, so one that
/// blocks holds back no other while a worker is left. A worker left idle for `workerIdleLimit`
/// ends and is joined at once, so a burst leaves no threads behind. A worker the kernel refuses
/// is logged and tried again later; while the clock has none at all, its dispatcher runs the due
/// tasks itself, one at a time, so every task still runs. A delay too long for the clock's time
/// waits for good. Any thread; serialises internally. The dispatcher thread starts with the
/// clock; the destructor drops pending tasks and waits for running ones. Throws
/// `std::system_error` on construction when the kernel gives it no timer or no thread.
class SystemClock final : public Clock {
public:
    static constexpr std::size_t kDefaultMaxWorkers = 16;

    explicit SystemClock(std::chrono::milliseconds workerIdleLimit = std::chrono::seconds(30),
                         std::size_t maxWorkers = kDefaultMaxWorkers);
    ~SystemClock() override;
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;

    Instant now() const override;
    TimePoint monotonicNow() const override;
    bool sleepFor(Duration duration, std::stop_token stop = {}) override;
    TimerId schedule(Duration delay, UniqueFunction<void()> task) override;
    bool cancel(TimerId id) override;

    /// Worker threads not yet joined: running, idle, or ended and about to be joined.
    std::size_t workerThreadsForTesting() const;

private:
    struct Timers;
    std::unique_ptr<Timers> m_timers;
};

} // namespace sayvelo
