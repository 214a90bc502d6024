// The share of the processors a new session gets, worked out and read from the running kernel.
#include <ProcessHostKit/ProcessorShare.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

TEST(ProcessorShare, GroupsThatNeedLessKeepItAndTheRestIsSplitEqually)
{
    struct Row {
        const char *what;
        int cores;
        std::vector<int> running;
        int share;
    };
    const Row rows[] = {
        {"nothing else runs", 16, {}, 16},
        {"one program with a thread on every core", 16, {16}, 8},
        {"one build of six jobs", 16, {6}, 10},
        {"single threads each their own group", 16, {1, 1, 1}, 13},
        {"several busy programs", 16, {6, 6, 6, 16}, 3},
        {"small groups first, then an equal split", 16, {2, 20, 30}, 4},
        {"more running than cores", 4, {8}, 2},
        {"no processors", 0, {3}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(fairShareOfCores(row.cores, row.running), row.share);
    }
}

// Threads spinning here are running threads of this process's session.
TEST(ProcessorShare, SpinningThreadsAreCountedInTheirGroup)
{
    constexpr int kSpinning = 3;
    std::atomic<bool> stop = false;
    std::vector<std::jthread> spinning;
    for (int i = 0; i < kSpinning; ++i) {
        spinning.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    const auto groups = runningThreadsByGroup();
    stop = true;

    std::ifstream autogroup("/proc/sys/kernel/sched_autogroup_enabled");
    std::string enabled;
    std::getline(autogroup, enabled);
    EXPECT_GE(std::accumulate(groups.begin(), groups.end(), 0), kSpinning);
    if (enabled == "1") {
        EXPECT_GE(*std::max_element(groups.begin(), groups.end()), kSpinning);
    }
}

} // namespace
} // namespace sayvelo
