// One system clock for the screens, so each does not start a timer thread of its own.
#include "Search/ScreenClock.hpp"

#include <Core/SystemClock.hpp>

namespace sayvelo {

Clock &screenClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace sayvelo
