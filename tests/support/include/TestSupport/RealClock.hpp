// The system clock for tests that talk to real local servers and measure nothing themselves.
#pragma once

#include <Core/SystemClock.hpp>

namespace sayvelo::test {

/// One system clock for the whole test program; never destroyed, so clients made by static
/// fixtures can still use it while the program exits.
inline Clock &realClock()
{
    static auto *clock = new SystemClock;
    return *clock;
}

} // namespace sayvelo::test
