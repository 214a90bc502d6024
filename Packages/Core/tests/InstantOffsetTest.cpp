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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instantOffsetBy(c.from, c.seconds), c.expected);
    }
}

} // namespace
} // namespace sayvelo
