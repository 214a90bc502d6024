// The real clock: system time, a monotonic time that runs through sleep, and delayed tasks.
#pragma once

#include "Core/Clock.hpp"

#include <chrono>
#include <memory>

namespace sayvelo {

/// The real time. Monotonic time, waits and delays are kept on `BootTimeClock`, so they count
/// the time the machine sleeps. Delayed tasks start in due order on the clock's own worker
/// threads, each on a worker not busy with another, so tasks due together may run at the same
/// time and one that blocks never holds back another. A worker left idle for `workerIdleLimit`
/// ends, so a burst of late tasks leaves no threads behind. Any thread; serialises internally.
/// Threads start with the first `schedule`; the destructor drops pending tasks and waits for
/// running ones. Throws `std::system_error` on construction when the kernel gives it no timer.
class SystemClock final : public Clock {
public:
    explicit SystemClock(std::chrono::milliseconds workerIdleLimit = std::chrono::seconds(30));
    ~SystemClock() override;
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;

    Instant now() const override;
    TimePoint monotonicNow() const override;
    bool sleepFor(Duration duration, std::stop_token stop = {}) override;
    TimerId schedule(Duration delay, UniqueFunction<void()> task) override;
    bool cancel(TimerId id) override;

private:
    struct Timers;
    std::unique_ptr<Timers> m_timers;
};

} // namespace sayvelo
