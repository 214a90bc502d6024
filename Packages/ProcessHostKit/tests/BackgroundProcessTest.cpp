// Tests of the long-lived child that is stopped and reaped with its owner.
#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include "ProcessTestSupport.hpp"

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <csignal>

namespace sayvelo {
namespace {

using test::noChildLeft;
using test::processHelperPath;

// Launches a real helper program, whose first argument picks how it behaves, and checks that no
// process is left over however its end comes about: by destroying the owner, by itself, or by a
// stop. Ends that happen on their own are polled for, since the child runs independently of the
// test. The last test covers a launch that fails before there is any child.
TEST(BackgroundProcess, DestroyingItStopsAndReapsTheChild)
{
    auto process = BackgroundProcess::launch(processHelperPath(), {"sleep", "60"});
    EXPECT_TRUE(process->isRunning());
    EXPECT_FALSE(process->exitCode());
    process.reset();
    EXPECT_TRUE(noChildLeft());
}

TEST(BackgroundProcess, ReportsAChildThatEndedByItself)
{
    auto process = BackgroundProcess::launch(processHelperPath(), {"exit", "7"});
    EXPECT_TRUE(test::eventually([&] { return !process->isRunning(); }));
    EXPECT_EQ(process->exitCode(), 7);
    // Stopping a child that has already ended must be harmless and still leave nothing to reap.
    process->stop();
    EXPECT_TRUE(noChildLeft());
}

TEST(BackgroundProcess, StopEndsAChildThatHonoursSigterm)
{
    auto process = BackgroundProcess::launch(processHelperPath(), {"sleep", "60"});
    process->stop(std::chrono::seconds(30));
    EXPECT_FALSE(process->isRunning());
    // For a child ended by a signal, the exit code is the signal's number, so this also shows that
    // SIGTERM was enough within the 30 seconds and no SIGKILL followed.
    EXPECT_EQ(process->exitCode(), SIGTERM);
}

// Stopping ends whatever the child started in its session: whether the child ended by itself
// before, or (as a wrapper script does) on the stop's SIGTERM, leaving its own child behind.
TEST(BackgroundProcess, StopEndsWhatTheChildLeftInItsSession)
{
    const struct {
        const char *mode;
        bool endsByItself;
    } cases[] = {
        {"orphan", true},
        {"orphan-own-group", true},
        {"wrapper", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempDir dir;
        const auto pidFile = dir.file("grandchild.pid");
        auto process = BackgroundProcess::launch(processHelperPath(), {c.mode, pidFile.string()});
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pidFile); }));
        const pid_t grandchild = std::stoi(test::TempDir::read(pidFile));
        if (c.endsByItself) {
            // Makes sure that the stop below meets a child that is already gone, with only the
            // grandchild left.
            ASSERT_TRUE(test::eventually([&] { return !process->isRunning(); }));
        }
        // If the grandchild had ended already, the check after the stop would prove nothing.
        ASSERT_FALSE(test::isGone(grandchild));

        process->stop(std::chrono::seconds(30));
        EXPECT_TRUE(test::isGone(grandchild)) << "the grandchild outlived the stop";
        process.reset();
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(BackgroundProcess, MissingExecutableIsReported)
{
    test::TempDir dir;
    try {
        (void)BackgroundProcess::launch(dir.file("whisper-server"), {});
        FAIL() << "launched a missing executable";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error, ProcessError::binaryNotFound(dir.file("whisper-server").string()));
    }
}

} // namespace
} // namespace sayvelo
