// Tests of the in-memory runner.
#include <ProcessHostKit/MockProcessRunner.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sayvelo {
namespace {

// Checks that MockProcessRunner passes each spec to the scripted handler, returns or throws what
// the handler does, and keeps a record of the calls that is complete under failure and
// concurrency. The specs differ only in their one argument, which tells the recorded calls apart.
ProcessSpec specWithArg(std::string arg)
{
    return ProcessSpec{"/usr/bin/tool", {std::move(arg)}, std::nullopt, std::nullopt, 1.0,
                       std::nullopt};
}

TEST(MockProcessRunner, RecordsEverySpecInOrderEvenWhenTheHandlerFails)
{
    MockProcessRunner runner([](const ProcessSpec &spec) -> ProcessResult {
        if (spec.args.front() == "fail") {
            throw ProcessError::spawnFailed("scripted");
        }
        return ProcessResult{0, spec.args.front(), "", 0};
    });
    EXPECT_TRUE(runner.calls().empty());

    EXPECT_EQ(runner.run(specWithArg("one")).stdoutBytes, "one");
    EXPECT_THROW(runner.run(specWithArg("fail")), ProcessError);
    EXPECT_EQ(runner.run(specWithArg("three")).stdoutBytes, "three");

    const auto calls = runner.calls();
    // The throwing call must be here too, in its place between the others.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], specWithArg("one"));
    EXPECT_EQ(calls[1], specWithArg("fail"));
    EXPECT_EQ(calls[2], specWithArg("three"));
}

TEST(MockProcessRunner, CallsFromManyThreadsAreAllRecorded)
{
    MockProcessRunner runner([](const ProcessSpec &) { return ProcessResult{}; });
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&runner, t] {
            for (int i = 0; i < 50; ++i) {
                (void)runner.run(specWithArg(std::to_string(t)));
            }
        });
    }
    // Destroying the jthreads joins them, so all 8 * 50 = 400 calls have finished before they are
    // counted.
    threads.clear();
    EXPECT_EQ(runner.calls().size(), 400u);
}

} // namespace
} // namespace sayvelo
