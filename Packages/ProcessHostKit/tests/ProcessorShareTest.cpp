// The share of the processors a new group gets, the scheduling groups, and the processors' use
// measured from /proc.
#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ProcessorShare.hpp>

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

TEST(ProcessorShare, GroupsThatUseLessKeepItAndTheRestIsSplitEqually)
{
    struct Row {
        const char *what;
        int cores;
        std::vector<double> use;
        double share;
    };
    const Row rows[] = {
        {"nothing else runs", 16, {}, 16},
        {"one program using every core", 16, {16}, 8},
        {"one build of six jobs", 16, {6}, 10},
        {"single threads each their own group", 16, {1, 1, 1}, 13},
        {"several busy programs", 16, {6, 6, 6, 16}, 3.2},
        {"small groups first, then an equal split", 16, {2, 20, 30}, 14.0 / 3},
        {"sixteen programs of one thread", 16, std::vector<double>(16, 1.0), 16.0 / 17},
        {"no processors", 0, {3}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(fairShareOfCores(row.cores, row.use), row.share, 1e-9);
    }
}

// A team gets its fair share to the nearest whole thread, but no more than five threads beyond
// the idle processors nor more than three quarters of the cores (four on small machines); never
// none.
TEST(ProcessorShare, TeamIsTheFairShareWithFewThreadsSharingProcessors)
{
    struct Row {
        const char *what;
        int cores;
        ProcessorUse use;
        int team;
    };
    const Row rows[] = {
        {"nothing else runs", 16, {{}, 16}, 12},
        {"nothing else runs on two cores", 2, {{}, 2}, 2},
        {"nothing else runs on four cores", 4, {{}, 4}, 4},
        {"a build on half the cores", 16, {{8}, 8}, 8},
        {"one program using every core", 16, {{16}, 0}, 5},
        {"one program using every core of four", 4, {{4}, 0}, 2},
        {"one program using fourteen cores", 16, {{14}, 2}, 7},
        {"two builds", 16, {{7, 6.5}, 2.5}, 5},
        {"a small group, then an equal split", 8, {{2, 4.5}, 1.5}, 3},
        {"sixteen programs of one thread each", 16, {std::vector<double>(16, 1.0), 0}, 1},
        {"a share below one half", 4, {{4, 4, 4, 4, 4, 4, 4, 4, 4}, 0}, 1},
        {"busy processes the meter cannot see", 16, {{}, 1}, 6},
        {"a single core", 1, {{}, 1}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(teamSizeFor(row.cores, row.use), row.team);
    }
}

// Autogroup shares by session only outside the cpu controller's groups.
TEST(ProcessorShare, SchedulingGroupsFollowAutogroupAndTheCpuController)
{
    using Groups = SchedulingGroups;
    struct Row {
        const char *what;
        const char *autogroup;
        const char *cgroups;
        const char *controllers;
        Groups groups;
    };
    const Row rows[] = {
        {"cgroup v2 root", "1\n", "0::/\n", "", Groups::Sessions},
        {"cgroup v2 without the cpu controller", "1\n", "0::/user.slice/session-2.scope\n",
         "memory pids\n", Groups::Sessions},
        {"cgroup v2 with the cpu controller", "1\n", "0::/user.slice/app-editor.scope\n",
         "cpuset cpu io memory pids\n", Groups::ControlGroups},
        {"cgroup v1 at the cpu root", "1\n", "4:cpu,cpuacct:/\n1:name=systemd:/x\n0::/x\n", "",
         Groups::Sessions},
        {"cgroup v1 in a cpu group", "1\n", "4:cpu,cpuacct:/user.slice\n0::/\n", "",
         Groups::ControlGroups},
        {"autogroup off", "0\n", "0::/\n", "", Groups::Threads},
        {"no autogroup at all", "", "0::/\n", "", Groups::Threads},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(schedulingGroupsFrom(row.autogroup, row.cgroups, row.controllers), row.groups);
    }
}

// A copy of /proc's layout holding the processes a test makes up.
class FakeProc {
public:
    struct Process {
        int pid;
        int parent;
        int session;
        unsigned long long ownTicks;
        unsigned long long childrenTicks;
        const char *cgroup = "0::/\n";
    };

    const std::filesystem::path &root() const { return m_dir.path(); }

    /// Replaces every process with `processes`, and the kernel's processor pressure counts with
    /// `waitedMicroseconds` (none: the kernel keeps none).
    void set(const std::vector<Process> &processes,
             std::optional<unsigned long long> waitedMicroseconds = std::nullopt)
    {
        for (const auto &entry : std::filesystem::directory_iterator(m_dir.path())) {
            std::filesystem::remove_all(entry.path());
        }
        if (waitedMicroseconds) {
            m_dir.write("pressure/cpu", "some avg10=1.00 avg60=1.00 avg300=1.00 total=" +
                                            std::to_string(*waitedMicroseconds) +
                                            "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
        }
        for (const auto &p : processes) {
            const auto pid = std::to_string(p.pid);
            // Fields: pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt
            // cmajflt utime stime cutime cstime priority nice threads itreal starttime ...
            m_dir.write(pid + "/stat",
                        pid + " (some (name)) R " + std::to_string(p.parent) + " " + pid + " " +
                            std::to_string(p.session) + " 0 -1 4194304 10 0 0 0 " +
                            std::to_string(p.ownTicks) + " 0 " + std::to_string(p.childrenTicks) +
                            " 0 20 0 1 0 " + std::to_string(1000 + p.pid) + " 0 0\n");
            m_dir.write(pid + "/cgroup", p.cgroup);
        }
    }

private:
    test::TempDir m_dir;
};

double ticksPerSecond()
{
    return static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<double> sorted(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// Use over the time between two readings, by session: what a child used before it ended and was
// reaped is not counted again in its parent, a process that is new counts whole, and the
// caller's own sessions are in no group. What those used is idle unless threads waited for a
// processor for half the time or more (without the kernel's pressure counts: unless every
// processor was in use).
TEST(ProcessorShare, UseIsMeasuredBySessionBetweenTwoReadings)
{
    const double hz = ticksPerSecond();
    const auto ticks = [&](double seconds) {
        return static_cast<unsigned long long>(seconds * hz);
    };
    const struct {
        const char *what;
        int cores;
        std::optional<unsigned long long> waitedBefore;
        std::optional<unsigned long long> waitedAfter;
        double idle;
    } cases[] = {
        {"nobody waited", 16, 5'000'000, 5'900'000, 14},
        {"threads waited half the time", 16, 5'000'000, 6'000'000, 8.5},
        {"no pressure counts, processors left", 16, std::nullopt, std::nullopt, 14},
        {"no pressure counts, every processor in use", 8, std::nullopt, std::nullopt, 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        proc.set({{100, 1, 100, ticks(5), 0},
                  {101, 100, 100, ticks(1), 0},
                  {200, 1, 200, ticks(7), 0},
                  {201, 200, 200, ticks(3), 0},
                  {300, 1, 300, ticks(9), 0}},
                 c.waitedBefore);
        ProcessorUseMeter meter(SchedulingGroups::Sessions, proc.root());
        EXPECT_FALSE(meter.read(2s, c.cores, {300}));

        // Two seconds later: 100 and 101 ran a second each; 201 ran another second and ended,
        // its whole time now in 200's children's time; 400 is new; the caller's own session 300
        // ran 5.5 processors.
        proc.set({{100, 1, 100, ticks(6), 0},
                  {101, 100, 100, ticks(2), 0},
                  {200, 1, 200, ticks(7), ticks(4)},
                  {300, 1, 300, ticks(20), 0},
                  {400, 1, 400, ticks(1), 0}},
                 c.waitedAfter);
        const auto use = meter.read(2s, c.cores, {300});
        ASSERT_TRUE(use);
        EXPECT_EQ(sorted(use->byGroup), (std::vector<double>{0.5, 0.5, 1.0}));
        EXPECT_DOUBLE_EQ(use->idle, c.idle);

        // Nothing ran since: no group used anything, every processor is idle.
        const auto idle = meter.read(2s, c.cores, {300});
        ASSERT_TRUE(idle);
        EXPECT_TRUE(idle->byGroup.empty());
        EXPECT_DOUBLE_EQ(idle->idle, c.cores);
    }
}

TEST(ProcessorShare, UseIsGroupedAsTheKernelSharesTheProcessors)
{
    const double hz = ticksPerSecond();
    const auto ticks = [&](double seconds) {
        return static_cast<unsigned long long>(seconds * hz);
    };
    const std::vector<FakeProc::Process> before = {{100, 1, 100, 0, 0, "0::/app-a.scope\n"},
                                                   {200, 1, 200, 0, 0, "0::/app-a.scope\n"},
                                                   {300, 1, 300, 0, 0, "0::/app-b.scope\n"}};
    const std::vector<FakeProc::Process> after = {{100, 1, 100, ticks(1), 0, "0::/app-a.scope\n"},
                                                  {200, 1, 200, ticks(1.5), 0, "0::/app-a.scope\n"},
                                                  {300, 1, 300, ticks(40), 0, "0::/app-b.scope\n"}};
    const struct {
        SchedulingGroups groups;
        std::vector<double> use;
    } cases[] = {
        {SchedulingGroups::Sessions, {1.0, 1.5, 8.0}},
        {SchedulingGroups::ControlGroups, {2.5, 8.0}},
        // Every thread for itself: a process's use counts as that of as many single threads.
        {SchedulingGroups::Threads, {0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.groups));
        FakeProc proc;
        proc.set(before);
        ProcessorUseMeter meter(c.groups, proc.root());
        EXPECT_FALSE(meter.read(1s, 8, {}));
        proc.set(after);
        const auto use = meter.read(1s, 8, {});
        ASSERT_TRUE(use);
        EXPECT_EQ(sorted(use->byGroup), c.use) << "one group's use stops at the cores";
    }
}

// The processor time of a program spinning in a session of its own, as the kernel counts it.
TEST(ProcessorShare, SpinningProgramIsMeasuredInItsSession)
{
    ProcessorUseMeter meter(SchedulingGroups::Sessions);
    auto spinner = BackgroundProcess::launch("/bin/sh", {"-c", "while :; do :; done"});
    const auto statOf = std::filesystem::path("/proc") / std::to_string(spinner->pid()) / "stat";
    const auto ownTicks = [&] {
        std::ifstream file(statOf);
        std::string line;
        std::getline(file, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i >= 11) {
                ticks += std::stoull(field);
            }
        }
        return ticks;
    };
    EXPECT_FALSE(meter.read(1s, 64, {}));
    const auto began = std::chrono::steady_clock::now();
    const auto before = ownTicks();
    ASSERT_TRUE(test::eventually([&] { return ownTicks() >= before + 20; }, 60s));
    const auto use = meter.read(std::chrono::steady_clock::now() - began, 64, {});
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(use);
    ASSERT_FALSE(use->byGroup.empty());
    EXPECT_GE(*std::max_element(use->byGroup.begin(), use->byGroup.end()),
              20 / ticksPerSecond() / elapsed);
}

} // namespace
} // namespace sayvelo
