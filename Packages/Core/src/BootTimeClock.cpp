// CLOCK_BOOTTIME read as a standard clock.
#include "Core/BootTimeClock.hpp"

#include <time.h>

namespace sayvelo {

BootTimeClock::time_point BootTimeClock::now() noexcept
{
    timespec now{};
    // Cannot fail for a clock id this kernel (3.15 or later, for timerfd on it) knows.
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace sayvelo
