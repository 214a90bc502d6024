// The real clock: its time base, its waits and its delayed tasks.
#include <Core/SystemClock.hpp>

#include <Core/Log.hpp>
#include <TestSupport/ThreadLimit.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine; a test that gets there has failed (it would otherwise hang).
constexpr auto kGenerous = 60s;

Clock::TimePoint kernelBootTime()
{
    timespec now{};
    EXPECT_EQ(::clock_gettime(CLOCK_BOOTTIME, &now), 0);
    return Clock::TimePoint(std::chrono::seconds(now.tv_sec) +
                            std::chrono::nanoseconds(now.tv_nsec));
}

// Monotonic time is the kernel's boot time, which runs on while the machine sleeps (the
// steady clock stops then; on a machine that has slept the two differ by that time).
TEST(SystemClock, MonotonicTimeIsTheBootTimeThatRunsThroughSleep)
{
    SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        const auto before = kernelBootTime();
        const auto read = clock.monotonicNow();
        const auto after = kernelBootTime();
        EXPECT_LE(before, read);
        EXPECT_LE(read, after);
    }
    EXPECT_LE(clock.now() - std::chrono::system_clock::now(), 1s);
}

TEST(SystemClock, SchedulesCancelsAndSleeps)
{
    SystemClock clock;
    std::promise<void> fired;
    std::promise<void> firedSooner;
    const auto never = clock.schedule(1h, [] { FAIL() << "cancelled task ran"; });
    clock.schedule(10ms, [&] { fired.set_value(); });
    EXPECT_EQ(fired.get_future().wait_for(kGenerous), std::future_status::ready);
    // The timer now waits for the hour-long task; one scheduled sooner must still run on time.
    clock.schedule(10ms, [&] { firedSooner.set_value(); });
    EXPECT_EQ(firedSooner.get_future().wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(clock.cancel(never));
    EXPECT_FALSE(clock.cancel(never));

    const auto before = clock.monotonicNow();
    EXPECT_TRUE(clock.sleepFor(5ms));
    EXPECT_GE(clock.monotonicNow() - before, 5ms);
    EXPECT_TRUE(clock.sleepFor(0ms));

    std::stop_source stopBefore;
    stopBefore.request_stop();
    EXPECT_FALSE(clock.sleepFor(1h, stopBefore.get_token()));
    // Stopped while it sleeps (or just before: the answer is the same).
    std::stop_source stopDuring;
    auto sleeping =
        std::async(std::launch::async, [&] { return clock.sleepFor(1h, stopDuring.get_token()); });
    stopDuring.request_stop();
    ASSERT_EQ(sleeping.wait_for(kGenerous), std::future_status::ready);
    EXPECT_FALSE(sleeping.get());
}

// Each task blocks until the next one, due after it, has run: with one timer thread running the
// tasks in turn the first would wait forever. None of it depends on how long anything takes.
TEST(SystemClock, TaskThatBlocksDoesNotHoldBackTasksDueAfterIt)
{
    SystemClock clock;
    constexpr int kChain = 4;
    std::vector<std::promise<void>> ran(kChain);
    std::vector<std::shared_future<void>> hasRun;
    for (auto &promise : ran) {
        hasRun.push_back(promise.get_future().share());
    }
    std::atomic<int> gaveUp = 0;
    for (int i = 0; i < kChain; ++i) {
        clock.schedule(std::chrono::milliseconds(i), [&, i] {
            if (i + 1 < kChain && hasRun[i + 1].wait_for(kGenerous) != std::future_status::ready) {
                ++gaveUp;
            }
            ran[i].set_value();
        });
    }
    ASSERT_EQ(hasRun[0].wait_for(2 * kGenerous), std::future_status::ready);
    EXPECT_EQ(gaveUp, 0);
}

// Many threads scheduling and cancelling at once: every task not cancelled runs exactly once,
// and a cancelled one never runs.
TEST(SystemClock, EveryTaskNotCancelledRunsExactlyOnce)
{
    SystemClock clock;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Clock::TimerId, int> runs;
    std::atomic<int> cancelled = 0;
    {
        std::vector<std::jthread> schedulers;
        for (int t = 0; t < kThreads; ++t) {
            schedulers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    auto id = std::make_shared<std::atomic<Clock::TimerId>>(0);
                    const auto scheduled =
                        clock.schedule(std::chrono::microseconds((i * 37 + t) % 3000), [&, id] {
                            // The id is known once `schedule` has returned; wait for it here.
                            while (id->load() == 0) {
                                std::this_thread::yield();
                            }
                            std::lock_guard lock(mutex);
                            ++runs[id->load()];
                            changed.notify_all();
                        });
                    id->store(scheduled);
                    if (i % 3 == 0 && clock.cancel(scheduled)) {
                        ++cancelled;
                        std::lock_guard lock(mutex);
                        runs[scheduled] += 1000;
                    }
                }
            });
        }
    }
    const int expected = kThreads * kPerThread - cancelled;
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kGenerous, [&] {
        int total = 0;
        for (const auto &[id, count] : runs) {
            total += count % 1000;
        }
        return total >= expected;
    }));
    for (const auto &[id, count] : runs) {
        EXPECT_TRUE(count == 1 || count == 1000)
            << "task " << id << " ran " << count % 1000 << " times, cancelled " << count / 1000;
    }
}

// The clock's task workers alive in this process, as the kernel lists them by name (a thread
// that has ended is gone from the list even before it is joined). Threads of the runtime or a
// sanitizer do not count.
int clockWorkers()
{
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "clock-task" ? 1 : 0;
    }
    return count;
}

// Tasks that block together take a worker each; once idle those end and are joined without
// waiting for another task (an ended thread keeps its stack until then), and a task due later
// still gets a worker of its own.
TEST(SystemClock, IdleWorkersEndAndLaterTasksStillRun)
{
    SystemClock clock(20ms);
    constexpr int kTogether = 3;
    std::latch allRunning(kTogether);
    std::latch finished(kTogether);
    for (int i = 0; i < kTogether; ++i) {
        clock.schedule(0ms, [&] {
            allRunning.arrive_and_wait();
            finished.count_down();
        });
    }
    finished.wait();
    EXPECT_TRUE(test::eventually([&] { return clock.workerThreadsForTesting() == 0; }, kGenerous));
    // A joined thread may still be listed for a moment while the kernel lets it go.
    EXPECT_TRUE(test::eventually([] { return clockWorkers() == 0; }, kGenerous))
        << clockWorkers() << " workers left";

    std::promise<void> later;
    clock.schedule(1ms, [&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(kGenerous), std::future_status::ready);
}

// A burst due together (as every late timer is after a resume from sleep) runs on no more workers
// than the bound; the rest wait their turn, and a task that blocks holds back no other while a
// worker is left.
TEST(SystemClock, TasksDueTogetherShareTheBoundedWorkers)
{
    constexpr int kBound = 3;
    constexpr int kBurst = 300;
    SystemClock clock(kGenerous, kBound);
    std::mutex mutex;
    std::condition_variable changed;
    int ran = 0;
    int running = 0;
    int mostRunning = 0;
    int mostWorkers = 0;
    const auto begin = [&] {
        std::lock_guard lock(mutex);
        mostRunning = std::max(mostRunning, ++running);
        mostWorkers = std::max(mostWorkers, clockWorkers());
    };
    const auto end = [&] {
        std::lock_guard lock(mutex);
        --running;
        ++ran;
        changed.notify_all();
    };
    bool othersRan = false;
    clock.schedule(0ms, [&] {
        begin();
        {
            std::unique_lock lock(mutex);
            othersRan = changed.wait_for(lock, kGenerous, [&] { return ran == kBurst; });
        }
        end();
    });
    for (int i = 0; i < kBurst; ++i) {
        clock.schedule(0ms, [&] {
            begin();
            end();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 2 * kGenerous, [&] { return ran == kBurst + 1; }));
    EXPECT_TRUE(othersRan);
    EXPECT_LE(mostRunning, kBound);
    EXPECT_LE(mostWorkers, kBound);
}

// Runs in a process of its own whose user may start `threadsMore` threads.
int burstUnderAThreadLimit(int threadsMore)
{
    LogCapture capture;
    SystemClock clock(kGenerous);
    std::optional<test::ThreadLimit> limit(std::in_place, threadsMore);
    if (!limit->holds()) {
        return 1;
    }

    constexpr int kBurst = 1000;
    std::vector<std::atomic<int>> runs(kBurst);
    std::mutex mutex;
    std::condition_variable changed;
    int ran = 0;
    for (int i = 0; i < kBurst; ++i) {
        clock.schedule(0ms, [&, i] {
            ++runs[i];
            std::lock_guard lock(mutex);
            ++ran;
            changed.notify_all();
        });
    }
    bool allRan = false;
    {
        std::unique_lock lock(mutex);
        allRan = changed.wait_for(lock, kGenerous, [&] { return ran >= kBurst; });
    }
    limit.reset();
    if (!allRan) {
        return test::childFailed("not every task ran");
    }
    if (!std::all_of(runs.begin(), runs.end(), [](const auto &count) { return count == 1; })) {
        return test::childFailed("a task ran more than once");
    }
    if (!capture.contains("clock.worker failed")) {
        return test::childFailed("the kernel refused no thread: the test proved nothing");
    }
    return 0;
}

// A refused thread used to throw out of the dispatcher and end the process with std::terminate.
// With one worker the burst takes its turns there; with none the dispatcher runs it itself.
TEST(SystemClock, ABurstUnderAThreadLimitRunsEveryTaskOnceAndTheProcessLives)
{
    const test::DeathTestsInFreshProcesses fresh;
    for (const int threadsMore : {1, 0}) {
        SCOPED_TRACE(threadsMore);
        EXPECT_EXIT(std::exit(burstUnderAThreadLimit(threadsMore)), testing::ExitedWithCode(0), "");
    }
}

// A delay past the end of the clock's time used to wrap around into the past and run at once.
TEST(SystemClock, ADelayPastTheEndOfTimeWaitsForGood)
{
    SystemClock clock;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    const auto never = clock.schedule(Clock::Duration::max(), [ran] { *ran = true; });
    std::promise<void> sooner;
    clock.schedule(1ms, [&] { sooner.set_value(); });
    ASSERT_EQ(sooner.get_future().wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(clock.cancel(never));
    EXPECT_FALSE(*ran);
}

// Destroying the clock drops what is still waiting and lets the running task finish first.
TEST(SystemClock, DestructionWaitsForTheRunningTaskAndDropsTheRest)
{
    auto clock = std::make_unique<SystemClock>();
    std::latch started(1);
    std::promise<void> release;
    std::atomic<bool> finished = false;
    clock->schedule(0ms, [&] {
        started.count_down();
        release.get_future().wait();
        finished = true;
    });
    clock->schedule(1h, [] { FAIL() << "a dropped task ran"; });
    started.wait();
    std::jthread releaser([&] { release.set_value(); });
    clock.reset();
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace sayvelo
