// The time base of every clock's monotonic time: one that keeps counting while the machine sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace sayvelo {

/// Linux's CLOCK_BOOTTIME as a standard clock: it never goes back, and unlike `steady_clock`
/// (CLOCK_MONOTONIC) it goes on counting while the machine is suspended, so a wait measured on
/// it that ran out during sleep ends at wake-up. Stateless; any thread.
struct BootTimeClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<BootTimeClock>;
    static constexpr bool is_steady = true; // NOLINT(readability-identifier-naming)

    static time_point now() noexcept;
};

} // namespace sayvelo
