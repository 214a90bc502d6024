// The clock services need for time-outs and delays, so tests can drive time by hand.
#pragma once

#include "Core/AppClock.hpp"
#include "Core/BootTimeClock.hpp"
#include "Core/UniqueFunction.hpp"

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace sayvelo {

/// Wall time plus monotonic time, blocking waits and delayed tasks. Implementations are used
/// from any thread and serialise internally.
class Clock : public AppClock {
public:
    using Duration = BootTimeClock::duration;
    using TimePoint = BootTimeClock::time_point;
    using TimerId = std::uint64_t;

    /// Monotonic time for measuring intervals and deadlines; the system clock's keeps counting
    /// while the machine sleeps.
    virtual TimePoint monotonicNow() const = 0;

    /// Blocks the calling worker thread for `duration` of monotonic time. Returns false when
    /// `stop` was requested before the time was up. Never call it on the main thread.
    virtual bool sleepFor(Duration duration, std::stop_token stop = {}) = 0;

    /// Runs `task` once after `delay` of monotonic time, on a thread of the clock's choosing (a
    /// worker of the system clock, the caller of `advance` for the manual clock). Post to a
    /// `MainQueue` from the task to reach the main thread.
    virtual TimerId schedule(Duration delay, UniqueFunction<void()> task) = 0;

    /// Cancels a scheduled task that has not started; returns whether it was still pending.
    virtual bool cancel(TimerId id) = 0;
};

/// `base` moved on by `delay` (a clock's elapsed time or one of its instants); a delay past the
/// end of the clock's time gives that end, a wait for good, instead of wrapping into the past.
template <typename T> T laterBy(T base, Clock::Duration delay)
{
    return delay > T::max() - base ? T::max() : base + delay;
}

} // namespace sayvelo
