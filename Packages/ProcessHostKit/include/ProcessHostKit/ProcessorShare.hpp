// How much of the processors other work uses, and what a new team of threads can count on.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sayvelo {

/// What the kernel shares the processors between, equally, before the threads inside each share.
enum class SchedulingGroups {
    /// Sessions (autogroup): a program in a session of its own gets a share beside each busy
    /// session, however many threads that runs.
    Sessions,
    /// Control groups with the cpu controller (a desktop that gives each application its own).
    ControlGroups,
    /// Every thread for itself.
    Threads,
};

/// How this system groups scheduling, from the contents of
/// /proc/sys/kernel/sched_autogroup_enabled, /proc/self/cgroup and the "cgroup.controllers" file
/// of this process's cgroup v2 folder (empty where there is none): autogroup applies only to
/// processes outside every cpu controller's groups.
SchedulingGroups schedulingGroupsFrom(std::string_view autogroupEnabled,
                                      std::string_view ownCgroups,
                                      std::string_view ownCgroupControllers);

/// `schedulingGroupsFrom` over this system's files.
SchedulingGroups schedulingGroups();

/// The processors a new group of threads gets when the scheduler shares `cores` equally between
/// groups, the others using as many processors as `useByGroup` says: a group that uses less than
/// an equal share keeps what it uses, and the rest is split between the others and the new
/// group. Between 0 and `cores`.
double fairShareOfCores(int cores, std::vector<double> useByGroup);

/// One reading of the processors' use over an interval.
struct ProcessorUse {
    /// Per scheduling group other than the caller's own sessions: the processors it used on
    /// average.
    std::vector<double> byGroup;
    /// The processors a new team would have had without sharing one: those nobody used, and
    /// those the caller's own sessions used unless threads waited for a processor meanwhile (then
    /// that work may have kept others off them).
    double idle = 0;
};

/// The threads a team that waits for all its members at every step (a decoder's) should have
/// beside `use`, in a group of its own: its fair share, but no more than five beyond the idle
/// processors nor more than three quarters of the cores (but up to four on a small machine);
/// at least 1.
int teamSizeFor(int cores, const ProcessorUse &use);

/// Measures how many processors each scheduling group of the machine used, on average, between
/// two readings: from the processor time every process has used (its own, and that of the
/// children it reaped), so threads that ran only between two readings count too. Reads
/// `/proc/<pid>/stat` of every process, not of every thread (and `/proc/<pid>/cgroup` where
/// control groups schedule). Any thread, one reading at a time; owned by its user.
class ProcessorUseMeter {
public:
    /// Reads below `procRoot` (a copy of /proc's layout in tests), grouping as `groups` says.
    /// Reads nothing yet.
    explicit ProcessorUseMeter(SchedulingGroups groups, std::filesystem::path procRoot = "/proc");
    ~ProcessorUseMeter();
    ProcessorUseMeter(const ProcessorUseMeter &) = delete;
    ProcessorUseMeter &operator=(const ProcessorUseMeter &) = delete;

    /// The use since the previous reading, over the `elapsed` time between the two: per group
    /// that used processor time, the processors it used on average (0 to `cores`), and the idle
    /// processors. Processes of `ownSessions` (the caller's own servers) are in no group, and
    /// what they used counts as idle unless the kernel's pressure counts show threads waiting for
    /// a processor for half the time or more (without those counts: unless the processors were
    /// all in use); this process counts for nothing. Processes that end meanwhile are skipped.
    /// None at the first reading, which only marks where the next one counts from.
    std::optional<ProcessorUse> read(std::chrono::duration<double> elapsed, int cores,
                                     const std::set<int> &ownSessions);

private:
    struct Process;
    std::map<std::pair<pid_t, unsigned long long>, Process> snapshot() const;

    const SchedulingGroups m_groups;
    const std::filesystem::path m_root;
    const double m_ticksPerSecond;
    // The microseconds some thread waited for a processor, as of the previous reading.
    std::optional<double> m_waitedBefore;
    std::unique_ptr<std::map<std::pair<pid_t, unsigned long long>, Process>> m_previous;
};

} // namespace sayvelo
