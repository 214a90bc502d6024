// Moving instants by outside numbers of seconds, up to and past the ends of their span.
#include <Core/InstantOffset.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sayvelo {
namespace {

using namespace std::chrono;

TEST(InstantOffset, RefusesWhatAnInstantCannotHold)
{
    const Instant now{seconds(1'700'000'000)};
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        Instant from;
        double seconds;
        std::optional<Instant> expected;
    };
    const Case cases[] = {
        {"an hour", now, 3600, now + hours(1)},
        {"back a day", now, -86400, now - hours(24)},
        {"half a second", now, 0.5, now + milliseconds(500)},
        {"a token's expiry of 1e17 seconds", now, 1e17, std::nullopt},
        {"an expiry of 1e10 seconds", now, 1e10, std::nullopt},
        {"1e300 seconds from 1970", Instant{}, 1e300, std::nullopt},
        {"minus 1e300", Instant{}, -1e300, std::nullopt},
        {"infinity", now, kInfinity, std::nullopt},
        {"not a number", now, std::nan(""), std::nullopt},
        {"one tick short of the last instant", Instant::max() - seconds(1), 1 - 1e-9,
         Instant::max() - nanoseconds(1)},
        {"exactly the last instant", Instant::max() - seconds(1), 1, Instant::max()},
        {"just past the last instant", Instant::max() - seconds(1), 1.001, std::nullopt},
        {"just before the first instant", Instant::min() + seconds(1), -1.001, std::nullopt},
        {"the first instant", Instant::min() + seconds(1), -1, Instant::min()},
        // One span from 1970 as from now: 7.52e9 seconds on was accepted, and its second since
        // 1970 (9.22e9) refused.
        {"7.52e9 seconds on", now, 7.52e9, now + seconds(7'520'000'000)},
        {"the same instant from 1970", Instant{}, 9.22e9, Instant{} + seconds(9'220'000'000)},
        {"the last whole second from 1970", Instant{}, 9'223'372'036,
         Instant{} + seconds(9'223'372'036)},
        {"the first whole second from 1970", Instant{}, -9'223'372'036,
         Instant{} - seconds(9'223'372'036)},
        // The last instant in seconds rounds up to a double past it.
        {"the last instant as a double", Instant{}, 9'223'372'036.854775807, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instantOffsetBy(c.from, c.seconds), c.expected);
    }
    // A double a little short of the last instant's seconds is still an instant.
    const auto nearTheEnd = instantOffsetBy(Instant{}, 9'223'372'036.854774);
    ASSERT_TRUE(nearTheEnd);
    EXPECT_LT(Instant::max() - *nearTheEnd, microseconds(2));
}

} // namespace
} // namespace sayvelo
