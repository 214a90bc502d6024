// The real clock: system time, a monotonic time that runs through sleep, and delayed tasks.
#pragma once

#include "Core/Clock.hpp"

#include <memory>

namespace sayvelo {

/// The real time. Monotonic time, waits and delays are kept on `BootTimeClock`, so they count
/// the time the machine sleeps. Delayed tasks run on the clock's own worker threads, as many at
/// once as there are tasks running late: one task that blocks never holds back another that
/// falls due. Any thread; serialises internally. Threads start with the first `schedule`; the
/// destructor drops pending tasks and waits for running ones. Throws `std::system_error` on
/// construction when the kernel gives it no timer.
class SystemClock final : public Clock {
public:
    SystemClock();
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
