// The manual main queue, the thread pool's post-task-and-reply and weak tokens.
#include <Core/ManualMainQueue.hpp>
#include <Core/Outcome.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/WeakToken.hpp>
#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sayvelo {
namespace {

TEST(ManualMainQueue, RunsTasksInOrderIncludingOnesTheyPost)
{
    ManualMainQueue queue;
    std::string trail;
    queue.post([&] {
        trail += "a";
        queue.post([&] { trail += "c"; });
    });
    queue.post([&] { trail += "b"; });
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(trail, "abc");
}

TEST(ThreadPool, RepliesOnTheMainQueueWithTheTaskResult)
{
    ManualMainQueue queue;
    ThreadPool pool(2);
    const auto mainThread = std::this_thread::get_id();
    std::optional<int> result;
    std::thread::id workerThread, replyThread;
    pool.postTaskAndReply(
        [&] {
            workerThread = std::this_thread::get_id();
            return Outcome<int, std::string>::success(21 * 2);
        },
        queue,
        [&](Outcome<int, std::string> outcome) {
            replyThread = std::this_thread::get_id();
            if (outcome.hasValue()) {
                result = outcome.value();
            }
        });
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(replyThread, mainThread);
}

TEST(ThreadPool, MoveOnlyTasksAndVoidReplies)
{
    ManualMainQueue queue;
    ThreadPool pool(1);
    auto owned = std::make_unique<int>(5);
    int seen = 0;
    bool replied = false;
    pool.postTaskAndReply([owned = std::move(owned), &seen] { seen = *owned; }, queue,
                          [&] { replied = true; });
    ASSERT_TRUE(queue.runUntil([&] { return replied; }));
    EXPECT_EQ(seen, 5);
}

TEST(ThreadPool, DestructorRunsEveryPostedTask)
{
    std::atomic<int> ran = 0;
    {
        ThreadPool pool(3);
        for (int i = 0; i < 200; ++i) {
            pool.post([&] { ++ran; });
        }
    }
    EXPECT_EQ(ran, 200);
}

// A queue that closes with a reply still in it (the application quitting during a check) drops
// the reply; its outcome was never delivered, so nobody failed to read it.
TEST(ThreadPool, AReplyTheQueueDropsUnrunLetsItsOutcomeGoQuietly)
{
    auto queue = std::make_unique<ManualMainQueue>();
    bool replied = false;
    {
        ThreadPool pool(1);
        pool.postTaskAndReply([] { return Outcome<int, std::string>::failure("offline"); }, *queue,
                              [&](Outcome<int, std::string> outcome) {
                                  replied = true;
                                  (void)outcome.hasValue();
                              });
    }
    ASSERT_EQ(queue->pending(), 1u);
    queue.reset();
    EXPECT_FALSE(replied);
}

// Runs in a process of its own whose user may start `threadsMore` threads (a sanitizer's runtime
// may take one of them): a pool asking for four works with those it gets, or reports that it got
// none.
int poolUnderAThreadLimit(int threadsMore)
{
    const test::ThreadLimit limit(threadsMore);
    if (!limit.holds()) {
        return 1;
    }
    const bool someStart = threadsMore > 0 && limit.exact();
    try {
        ThreadPool pool(4);
        if (!someStart || pool.threadCount() >= 4) {
            return test::childFailed("the pool got more workers than the limit allows");
        }
        std::promise<void> ran;
        pool.post([&] { ran.set_value(); });
        ran.get_future().wait();
        return 0;
    } catch (const std::system_error &) {
        return someStart ? test::childFailed("the pool refused to work with the workers it got")
                         : 0;
    }
}

// A refused thread used to leave the started ones joinable in a vector being destroyed, which
// ends the process with std::terminate.
TEST(ThreadPool, WorkersTheKernelRefusesAreAnErrorNotTheProcessEnd)
{
    const test::DeathTestsInFreshProcesses fresh;
    for (const int threadsMore : {2, 0}) {
        SCOPED_TRACE(threadsMore);
        EXPECT_EXIT(std::exit(poolUnderAThreadLimit(threadsMore)), testing::ExitedWithCode(0), "");
    }
}

#ifndef NDEBUG
// Only the undelivered are let go: a reply that receives its outcome and ignores it is a bug.
TEST(ThreadPoolDeathTest, ADeliveredOutcomeLeftUnreadStillAsserts)
{
    auto ignoreDelivered = [] {
        ManualMainQueue queue;
        {
            ThreadPool pool(1);
            pool.postTaskAndReply([] { return Outcome<int, std::string>::failure("offline"); },
                                  queue, [](Outcome<int, std::string>) {});
        }
        queue.runUntilIdle();
    };
    EXPECT_DEATH(ignoreDelivered(), "destroyed unread");
}
#endif

TEST(WeakToken, DiesWithItsFactory)
{
    WeakToken token;
    EXPECT_FALSE(token.isAlive());
    auto factory = std::make_unique<WeakTokenFactory>();
    token = factory->token();
    EXPECT_TRUE(token.isAlive());
    factory->invalidateTokens();
    EXPECT_FALSE(token.isAlive());
    token = factory->token();
    factory.reset();
    EXPECT_FALSE(token.isAlive());
}

} // namespace
} // namespace sayvelo
