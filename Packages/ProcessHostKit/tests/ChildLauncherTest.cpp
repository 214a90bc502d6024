// Children of the process host end with the process that started them, however it ends.
#include <ProcessHostKit/BackgroundProcess.hpp>

#include "ProcessTestSupport.hpp"

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Every way the process host starts a child; each parent is killed with SIGKILL, so no
// destructor of it runs, and its child must be killed by the kernel.
TEST(ChildLauncher, ChildEndsWhenItsParentIsKilled)
{
    // Orphans come to this process, so it sees exactly how each one ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const char *how : {"server", "stream", "run", "stream-from-thread"}) {
        SCOPED_TRACE(how);
        test::TempDir dir;
        const auto pidFile = dir.file("child.pid");
        auto parent =
            BackgroundProcess::launch(PROCESS_PARENT_HELPER_PATH,
                                      {how, test::processHelperPath().string(), pidFile.string()});
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pidFile); }, 60s));
        const std::string published = test::TempDir::read(pidFile);
        // A child killed as its launching thread ended would not have answered.
        ASSERT_EQ(published.find("failed"), std::string::npos) << published;
        const pid_t child = std::stoi(published);
        ASSERT_FALSE(test::isGone(child));

        ASSERT_EQ(::kill(parent->pid(), SIGKILL), 0);
        int status = 0;
        ASSERT_TRUE(
            test::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60s))
            << "the child outlived its parent";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        parent.reset();
    }
    EXPECT_TRUE(test::noChildLeft());
}

} // namespace
} // namespace sayvelo
