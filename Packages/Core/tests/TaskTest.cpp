// Main-queue tasks: awaiting tasks, pool work, clock delays, two waits at once and channel reads.
#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/Task.hpp>
#include <Core/TaskAwaiters.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

Task<int> answer(std::string &trail)
{
    trail += "child ";
    co_return 42;
}

Task<void> failing()
{
    throw std::runtime_error("broken");
    co_return;
}

TEST(Task, StartsOnlyWhenAwaitedAndHandsBackValueOrException)
{
    std::string trail;
    auto parent = [](std::string &trail) -> Task<std::string> {
        auto child = answer(trail);
        trail += "made ";
        const int value = co_await std::move(child);
        try {
            co_await failing();
        } catch (const std::runtime_error &error) {
            co_return std::to_string(value) + " " + error.what();
        }
        co_return "no exception";
    }(trail);
    EXPECT_EQ(trail, "");
    parent.start();
    ASSERT_TRUE(parent.isDone());
    EXPECT_EQ(parent.result(), "42 broken");
    EXPECT_EQ(trail, "made child ");
}

TEST(Task, PoolWorkRunsOffTheMainThreadAndResumesOnTheQueue)
{
    ManualMainQueue queue;
    ThreadPool pool(2);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread, resumedThread;
    auto task = [](ThreadPool &pool, MainQueue &queue, std::thread::id &worker,
                   std::thread::id &resumed) -> Task<int> {
        const int value = co_await runOnPool(pool, queue, [&worker] {
            worker = std::this_thread::get_id();
            return 7;
        });
        resumed = std::this_thread::get_id();
        try {
            co_await runOnPool(pool, queue, [] { throw std::invalid_argument("bad input"); });
        } catch (const std::invalid_argument &) {
            co_return value * 6;
        }
        co_return 0;
    }(pool, queue, workerThread, resumedThread);
    task.start();
    EXPECT_FALSE(task.isDone());
    ASSERT_TRUE(queue.runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(task.result(), 42);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(resumedThread, mainThread);
}

TEST(Task, DelayResumesExactlyWhenTheClockReachesIt)
{
    ManualMainQueue queue;
    ManualClock clock;
    auto task = [](ManualClock &clock, MainQueue &queue) -> Task<void> {
        co_await sleepFor(clock, queue, 150ms);
    }(clock, queue);
    task.start();
    clock.advance(149ms);
    queue.runUntilIdle();
    EXPECT_FALSE(task.isDone());
    clock.advance(1ms);
    queue.runUntilIdle();
    EXPECT_TRUE(task.isDone());
}

Task<void> waitForLatch(ThreadPool &pool, MainQueue &queue, std::shared_ptr<std::latch> gate)
{
    auto wait = [gate] { gate->wait(); };
    co_await runOnPool(pool, queue, std::move(wait));
}

Task<void> delay(Clock &clock, MainQueue &queue, Clock::Duration duration)
{
    co_await sleepFor(clock, queue, duration);
}

// Warm-up shape: the slower of the two decides, whichever it is.
TEST(Task, WhenBothResumesAfterTheLaterOfTwoWaits)
{
    ManualMainQueue queue;
    ManualClock clock;
    ThreadPool pool(2);
    for (const bool workFirst : {true, false}) {
        auto gate = std::make_shared<std::latch>(1);
        auto task = [](ThreadPool &pool, MainQueue &queue, Clock &clock,
                       std::shared_ptr<std::latch> gate) -> Task<void> {
            co_await whenBoth(waitForLatch(pool, queue, gate), delay(clock, queue, 150ms));
        }(pool, queue, clock, gate);
        task.start();
        if (workFirst) {
            gate->count_down();
            queue.runUntil([] { return false; }, 50ms);
            EXPECT_FALSE(task.isDone());
            clock.advance(150ms);
        } else {
            clock.advance(150ms);
            queue.runUntilIdle();
            EXPECT_FALSE(task.isDone());
            gate->count_down();
        }
        EXPECT_TRUE(queue.runUntil([&] { return task.isDone(); })) << workFirst;
    }
}

TEST(Task, WhenBothDoesNotSuspendWhenBothEndAtOnce)
{
    auto immediate = []() -> Task<void> { co_return; };
    auto task = [](Task<void> a, Task<void> b) -> Task<void> {
        co_await whenBoth(std::move(a), std::move(b));
    }(immediate(), immediate());
    task.start();
    EXPECT_TRUE(task.isDone());
}

TEST(Task, ChannelReaderTakesValuesInOrderThenNothingAtTheEnd)
{
    ManualMainQueue queue;
    auto channel = std::make_shared<Channel<int>>();
    std::vector<int> seen;
    auto task = [](std::shared_ptr<Channel<int>> channel, MainQueue &queue,
                   std::vector<int> &seen) -> Task<void> {
        ChannelReader<int> reader(channel, queue);
        while (auto value = co_await reader.next()) {
            seen.push_back(*value);
        }
    }(channel, queue, seen);
    task.start();
    channel->send(1);
    channel->send(2);
    ASSERT_TRUE(queue.runUntil([&] { return seen.size() == 2; }));
    channel->send(3);
    channel->close(std::make_exception_ptr(std::runtime_error("gone")));
    ASSERT_TRUE(queue.runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// The arrival step follows each value on the reader thread, before the main queue runs anything.
TEST(Task, ChannelReaderRunsTheArrivalStepAsTheValueArrives)
{
    ManualMainQueue queue;
    auto channel = std::make_shared<Channel<int>>();
    std::atomic<int> stepped = 0;
    std::vector<std::string> seen;
    auto task = [](std::shared_ptr<Channel<int>> channel, MainQueue &queue,
                   std::atomic<int> &stepped, std::vector<std::string> &seen) -> Task<void> {
        ChannelReader<int, std::string> reader(channel, queue, [&stepped](int value) {
            ++stepped;
            return std::to_string(value * 10);
        });
        while (auto value = co_await reader.next()) {
            seen.push_back(*value);
        }
    }(channel, queue, stepped, seen);
    task.start();
    channel->send(1);
    ASSERT_TRUE(test::eventually([&] { return stepped == 1; }));
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(queue.runUntil([&] { return seen.size() == 1; }));
    channel->send(2);
    channel->close();
    ASSERT_TRUE(queue.runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "20"}));
}

// The reader takes a value only when asked, so a keep-newest channel keeps its own policy.
TEST(Task, ChannelReaderLeavesUnaskedValuesInTheChannel)
{
    ManualMainQueue queue;
    auto channel = std::make_shared<Channel<int>>(BufferingPolicy::keepNewest(2));
    std::vector<int> seen;
    auto task = [](std::shared_ptr<Channel<int>> channel, MainQueue &queue,
                   std::vector<int> &seen) -> Task<void> {
        ChannelReader<int> reader(channel, queue);
        auto first = co_await reader.next();
        seen.push_back(*first);
        co_await std::suspend_always{};
    }(channel, queue, seen);
    task.start();
    channel->send(1);
    ASSERT_TRUE(queue.runUntil([&] { return seen.size() == 1; }));
    channel->send(2);
    channel->send(3);
    channel->send(4);
    EXPECT_EQ(channel->size(), 2u);
    EXPECT_EQ(channel->tryReceive(), 3);
}

TEST(Task, StopEndsAPendingReadAndADestroyedTaskIsNeverResumed)
{
    ManualMainQueue queue;
    auto channel = std::make_shared<Channel<int>>();
    std::stop_source stop;
    bool ended = false;
    auto reading = [](std::shared_ptr<Channel<int>> channel, MainQueue &queue,
                      std::stop_token stop, bool &ended) -> Task<void> {
        ChannelReader<int> reader(channel, queue, stop);
        while (co_await reader.next()) {
        }
        ended = true;
    }(channel, queue, stop.get_token(), ended);
    reading.start();
    stop.request_stop();
    ASSERT_TRUE(queue.runUntil([&] { return ended; }));

    ManualClock clock;
    bool resumed = false;
    {
        auto abandoned = [](ManualClock &clock, MainQueue &queue, bool &resumed) -> Task<void> {
            co_await sleepFor(clock, queue, 1s);
            resumed = true;
        }(clock, queue, resumed);
        abandoned.start();
    }
    clock.advance(1s);
    queue.runUntilIdle();
    EXPECT_FALSE(resumed);
}

/// Notes in `freed` that the frame holding it has been destroyed.
struct FrameMarker {
    bool &freed;
    ~FrameMarker() { freed = true; }
};

TEST(Task, DetachedTaskRunsToItsEndOnItsOwnAndFreesItself)
{
    ManualMainQueue queue;
    ManualClock clock;
    int steps = 0;
    bool freed = false;
    auto routine = [](ManualClock &clock, MainQueue &queue, int &steps, bool &freed) -> Task<void> {
        const FrameMarker marker{freed};
        ++steps;
        co_await sleepFor(clock, queue, 10ms);
        ++steps;
    }(clock, queue, steps, freed);
    routine.detach();
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(freed) << "freed while its wait was pending";
    clock.advance(10ms);
    queue.runUntilIdle();
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(freed);
}

Task<void> markedDelay(Clock &clock, MainQueue &queue, bool &freed)
{
    const FrameMarker marker{freed};
    co_await sleepFor(clock, queue, 1s);
}

// A detached routine whose waits can no longer be answered (its clock or queue went away with
// them pending) is freed, every frame of it, once the last of those waits is gone.
TEST(Task, DetachedTaskIsFreedWithTheLastWaitThatCouldResumeIt)
{
    enum class Shape { NestedWait, TwoWaitsAtOnce, DetachedWhileRunning, ResumptionNeverRun };
    for (const auto shape : {Shape::NestedWait, Shape::TwoWaitsAtOnce, Shape::DetachedWhileRunning,
                             Shape::ResumptionNeverRun}) {
        SCOPED_TRACE(static_cast<int>(shape));
        bool outerFreed = false;
        bool innerFreed = false;
        bool secondFreed = false;
        auto queue = std::make_unique<ManualMainQueue>();
        auto clock = std::make_unique<ManualClock>();
        auto otherClock = std::make_unique<ManualClock>();
        Task<void> routine;
        switch (shape) {
        case Shape::NestedWait:
        case Shape::ResumptionNeverRun:
            routine = [](Clock &clock, MainQueue &queue, bool &outer, bool &inner) -> Task<void> {
                const FrameMarker marker{outer};
                co_await markedDelay(clock, queue, inner);
            }(*clock, *queue, outerFreed, innerFreed);
            break;
        case Shape::TwoWaitsAtOnce:
            routine = [](Clock &clock, Clock &other, MainQueue &queue, bool &outer, bool &inner,
                         bool &second) -> Task<void> {
                const FrameMarker marker{outer};
                co_await whenBoth(markedDelay(clock, queue, inner),
                                  markedDelay(other, queue, second));
            }(*clock, *otherClock, *queue, outerFreed, innerFreed, secondFreed);
            break;
        case Shape::DetachedWhileRunning:
            routine = [](Task<void> &self, Clock &clock, MainQueue &queue, bool &outer,
                         bool &inner) -> Task<void> {
                const FrameMarker marker{outer};
                self.detach();
                co_await markedDelay(clock, queue, inner);
            }(routine, *clock, *queue, outerFreed, innerFreed);
            break;
        }
        if (shape == Shape::DetachedWhileRunning) {
            routine.start();
        } else {
            routine.detach();
        }
        ASSERT_FALSE(outerFreed);

        if (shape == Shape::ResumptionNeverRun) {
            // The wait was answered, but the queue that would resume it goes unrun.
            clock->advance(1s);
            ASSERT_EQ(queue->pending(), 1u);
            clock.reset();
            EXPECT_FALSE(outerFreed);
            queue.reset();
        } else {
            if (shape == Shape::TwoWaitsAtOnce) {
                otherClock.reset();
                EXPECT_TRUE(secondFreed == false && outerFreed == false)
                    << "freed while its other wait was pending";
            }
            clock.reset();
        }
        EXPECT_TRUE(outerFreed);
        EXPECT_TRUE(innerFreed);
        if (shape == Shape::TwoWaitsAtOnce) {
            EXPECT_TRUE(secondFreed);
        }
    }
}

} // namespace
} // namespace sayvelo
