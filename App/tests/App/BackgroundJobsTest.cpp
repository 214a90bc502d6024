// Blocking work off the main thread, with its reply dropped once the owner is gone.
#include <App/BackgroundJobs.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/Outcome.hpp>
#include <Core/ThreadPool.hpp>

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

// The owner closed while its job's reply waited in the queue: the outcome was never delivered,
// so letting it go is no failure to read it.
TEST(BackgroundJobs, AReplyOfAGoneOwnerLetsItsOutcomeGoQuietly)
{
    ManualMainQueue queue;
    ThreadPool pool(1);
    bool replied = false;
    {
        BackgroundJobs jobs(pool, queue);
        jobs.run([] { return Outcome<int, std::string>::failure("offline"); },
                 [&](Outcome<int, std::string> outcome) {
                     replied = true;
                     (void)outcome.hasValue();
                 });
    }
    ASSERT_EQ(queue.pending(), 1u);
    queue.runUntilIdle();
    EXPECT_FALSE(replied);
}

} // namespace
} // namespace sayvelo
