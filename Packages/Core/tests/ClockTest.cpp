// System, fixed and manual clocks.
#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

TEST(Clock, FixedClockNeverMovesAndSystemClockDoesNotGoBack)
{
    const Instant moment{std::chrono::seconds(1234)};
    FixedClock fixed(moment);
    EXPECT_EQ(fixed.now(), moment);
    EXPECT_EQ(fixed.now(), moment);

    SystemClock system;
    const auto a = system.monotonicNow();
    const auto b = system.monotonicNow();
    EXPECT_LE(a, b);
    EXPECT_LE(system.now() - std::chrono::system_clock::now(), 1s);
}

TEST(Clock, ManualClockRunsDelayedTasksInDueOrderAtTheirTime)
{
    ManualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, Clock::Duration>> ran;
    auto record = [&](int n) {
        return [&, n] { ran.emplace_back(n, clock.now() - start); };
    };
    clock.schedule(600ms, record(2));
    clock.schedule(100ms, record(1));
    const auto cancelled = clock.schedule(300ms, record(99));
    clock.schedule(600ms, [&] {
        ran.emplace_back(3, clock.now() - start);
        clock.schedule(50ms, record(4)); // scheduled from a task, falls due within the advance
    });
    EXPECT_TRUE(clock.cancel(cancelled));
    EXPECT_FALSE(clock.cancel(cancelled));

    clock.advance(599ms);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], std::make_pair(1, Clock::Duration(100ms)));
    clock.advance(1ms);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[1], std::make_pair(2, Clock::Duration(600ms)));
    EXPECT_EQ(ran[2], std::make_pair(3, Clock::Duration(600ms)));
    clock.advance(1s);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3], std::make_pair(4, Clock::Duration(650ms)));
    EXPECT_EQ(clock.now() - start, Clock::Duration(1600ms));
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

// Tests drive one clock from several threads; a task that runs during one advance while another
// moves the clock further (here the task itself) must not see time go back afterwards, or a
// sleeper whose deadline was set meanwhile sleeps longer than any step that follows.
TEST(Clock, ManualClockNeverGoesBackWhenAdvancedDuringAnAdvance)
{
    ManualClock clock;
    const auto start = clock.monotonicNow();
    clock.schedule(100ms, [&] { clock.advance(1s); });
    clock.advance(200ms);
    EXPECT_EQ(clock.monotonicNow() - start, Clock::Duration(1100ms));
}

TEST(Clock, ManualClockSleepersWakeOnlyWhenTimeHasCome)
{
    ManualClock clock;
    auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(30s); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(29s);
    EXPECT_EQ(slept.wait_for(20ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_TRUE(slept.get());

    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return clock.sleepFor(1h, stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    EXPECT_FALSE(stopped.get());
}

// A delay past the end of the clock's time used to wrap around into the past: the task ran at
// the next advance and the sleeper woke at once.
TEST(Clock, ManualClockDelayPastTheEndOfTimeWaitsForGood)
{
    ManualClock clock;
    clock.advance(1h);
    bool ran = false;
    const auto never = clock.schedule(Clock::Duration::max(), [&] { ran = true; });
    clock.advance(1h);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(clock.cancel(never));

    std::stop_source stop;
    auto slept = std::async(std::launch::async, [&] {
        return clock.sleepFor(Clock::Duration::max(), stop.get_token());
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(1h);
    EXPECT_EQ(clock.sleepingThreads(), 1u);
    stop.request_stop();
    EXPECT_FALSE(slept.get());
}

} // namespace
} // namespace sayvelo
