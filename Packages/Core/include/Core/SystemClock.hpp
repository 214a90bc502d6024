// The real clock: system time, a monotonic clock and a timer thread for delayed tasks.
#pragma once

#include "Core/Clock.hpp"

#include <memory>

namespace sayvelo {

/// The real time. Any thread; serialises internally. The timer thread starts with the first
/// `schedule` and stops (dropping pending tasks) when the clock is destroyed.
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
