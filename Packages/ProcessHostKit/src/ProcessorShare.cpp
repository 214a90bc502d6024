// The processors' use by scheduling group, from the processor time the kernel counts for every
// process, and the fair share a new group gets beside it.
#include "ProcessHostKit/ProcessorShare.hpp"

#include "ProcFiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace sayvelo {
namespace {

using detail::readProcFile;

// The cgroup a process's processor use is scheduled in, from its /proc/<pid>/cgroup: the cpu
// controller's line of cgroup v1, else the cgroup v2 line ("0::/path").
struct CpuCgroup {
    std::string path;
    bool isV1 = false;
};

std::optional<CpuCgroup> cpuCgroupOf(std::string_view cgroups)
{
    std::optional<CpuCgroup> unified;
    while (!cgroups.empty()) {
        const auto end = cgroups.find('\n');
        const auto line = cgroups.substr(0, end);
        cgroups = end == std::string_view::npos ? std::string_view() : cgroups.substr(end + 1);
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        auto controllers = line.substr(first + 1, second - first - 1);
        const auto path = std::string(line.substr(second + 1));
        if (line.substr(0, first) == "0" && controllers.empty()) {
            unified = CpuCgroup{path, false};
            continue;
        }
        while (!controllers.empty()) {
            const auto comma = controllers.find(',');
            if (controllers.substr(0, comma) == "cpu") {
                return CpuCgroup{path, true};
            }
            controllers = comma == std::string_view::npos ? std::string_view()
                                                          : controllers.substr(comma + 1);
        }
    }
    return unified;
}

bool listsCpu(std::string_view controllers)
{
    std::size_t at = 0;
    while (at < controllers.size()) {
        const auto end = controllers.find_first_of(" \n", at);
        if (controllers.substr(at, end - at) == "cpu") {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

// The microseconds during which some thread waited for a processor since boot, from the kernel's
// pressure counts ("some ... total=N"); none where the kernel keeps none.
std::optional<double> processorWaitMicroseconds(const std::filesystem::path &file)
{
    const auto text = readProcFile(file);
    const auto some = text.find("some ");
    const auto total = text.find("total=", some == std::string::npos ? 0 : some);
    if (some == std::string::npos || total == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(text.c_str() + total + 6, nullptr);
}

} // namespace

SchedulingGroups schedulingGroupsFrom(std::string_view autogroupEnabled,
                                      std::string_view ownCgroups,
                                      std::string_view ownCgroupControllers)
{
    // Outside the root group of the cpu controller the group decides, whatever autogroup says.
    const auto cgroup = cpuCgroupOf(ownCgroups);
    const bool controlled =
        cgroup && cgroup->path != "/" && (cgroup->isV1 || listsCpu(ownCgroupControllers));
    if (controlled) {
        return SchedulingGroups::ControlGroups;
    }
    return autogroupEnabled.starts_with('1') ? SchedulingGroups::Sessions
                                             : SchedulingGroups::Threads;
}

SchedulingGroups schedulingGroups()
{
    const auto own = readProcFile("/proc/self/cgroup");
    // Only cgroup v2 lists its controllers in a file of the group's own folder.
    const auto cgroup = cpuCgroupOf(own);
    const auto controllers =
        cgroup && !cgroup->isV1
            ? readProcFile("/sys/fs/cgroup" + cgroup->path + "/cgroup.controllers")
            : std::string();
    return schedulingGroupsFrom(readProcFile("/proc/sys/kernel/sched_autogroup_enabled"), own,
                                controllers);
}

double fairShareOfCores(int cores, std::vector<double> useByGroup)
{
    if (cores <= 0) {
        return 0;
    }
    std::sort(useByGroup.begin(), useByGroup.end());
    // Water-filling: the groups that use less than an equal share keep what they use, smallest
    // first, and leave the rest to be split again.
    double left = cores;
    std::size_t sharing = useByGroup.size() + 1;
    for (const double used : useByGroup) {
        const double equal = left / static_cast<double>(sharing);
        if (used > equal) {
            break;
        }
        left -= std::max(0.0, used);
        --sharing;
    }
    return std::clamp(left / static_cast<double>(sharing), 0.0, static_cast<double>(cores));
}

int teamSizeFor(int cores, const ProcessorUse &use)
{
    if (cores <= 1) {
        return 1;
    }
    // Each step of the team waits for its slowest member. Threads beyond the idle processors
    // share one with another group's threads and are off it part of the time, so it is their
    // number that makes a team stall, not the processor time the group gets in total. Measured
    // against whisper.cpp with no idle processor beside one busy group (a build, a test run, a
    // spinning program on every core): four or six threads were the fastest by up to a third
    // depending on the group, five between them, and eight or more collapsed now and then; with
    // some processors idle, a team of the fair share filled them; under many groups one thread
    // was fastest (four took ten times as long). A team on every core shares it with whatever
    // else wakes up: on a machine with little load it took far longer now and then, where three
    // quarters of the cores kept within a tenth of it (on a small machine, as many as may share
    // processors). The idle processors come from the kernel's totals, so they bound the team
    // also where processes are hidden from the meter.
    constexpr double kSharingThreads = 5;
    constexpr double kSmallTeam = 4;
    const double ceiling = std::max(0.75 * cores, std::min(kSmallTeam, static_cast<double>(cores)));
    const double share = std::min(
        {fairShareOfCores(cores, use.byGroup), std::max(0.0, use.idle) + kSharingThreads, ceiling});
    return std::clamp(static_cast<int>(std::lround(share)), 1, cores);
}

struct ProcessorUseMeter::Process {
    long parent = 0;
    long session = 0;
    std::string group;
    unsigned long long ownTicks = 0;
    unsigned long long childrenTicks = 0;
};

ProcessorUseMeter::ProcessorUseMeter(SchedulingGroups groups, std::filesystem::path procRoot)
    : m_groups(groups), m_root(std::move(procRoot)),
      m_ticksPerSecond(static_cast<double>(std::max(1L, ::sysconf(_SC_CLK_TCK))))
{
}

ProcessorUseMeter::~ProcessorUseMeter() = default;

std::map<std::pair<pid_t, unsigned long long>, ProcessorUseMeter::Process>
ProcessorUseMeter::snapshot() const
{
    std::map<std::pair<pid_t, unsigned long long>, Process> processes;
    detail::forEachProcess(m_root, [&](pid_t pid, const std::filesystem::path &folder,
                                       const detail::TaskStat &stat) {
        Process process{stat.parent, stat.session, {}, stat.ownTicks, stat.childrenTicks};
        switch (m_groups) {
        case SchedulingGroups::Sessions:
            process.group = std::to_string(stat.session);
            break;
        case SchedulingGroups::ControlGroups:
            process.group =
                cpuCgroupOf(readProcFile(folder / "cgroup")).value_or(CpuCgroup{"/", false}).path;
            break;
        case SchedulingGroups::Threads:
            process.group = std::to_string(pid);
            break;
        }
        processes.emplace(std::make_pair(pid, stat.startTicks), std::move(process));
    });
    return processes;
}

std::optional<ProcessorUse> ProcessorUseMeter::read(std::chrono::duration<double> elapsed,
                                                    int cores, const std::set<int> &ownSessions)
{
    auto current = snapshot();
    const auto waited = processorWaitMicroseconds(m_root / "pressure" / "cpu");
    const auto waitedBefore = std::exchange(m_waitedBefore, waited);
    if (!m_previous) {
        m_previous = std::make_unique<std::map<std::pair<pid_t, unsigned long long>, Process>>(
            std::move(current));
        return std::nullopt;
    }
    const auto &previous = *m_previous;
    // A child that ended since the last reading, reaped by its parent, moves its whole time
    // into the parent's children's time: what was already counted of it is taken off there, so
    // only what it used since counts. A child that came and went between two readings shows
    // only there.
    std::map<long, unsigned long long> countedOfEndedChildren;
    for (const auto &[key, process] : previous) {
        if (!current.contains(key)) {
            countedOfEndedChildren[process.parent] += process.ownTicks + process.childrenTicks;
        }
    }
    std::map<std::string, double> ticksByGroup;
    double ownTicks = 0;
    for (const auto &[key, process] : current) {
        double ticks = static_cast<double>(process.ownTicks + process.childrenTicks);
        if (const auto before = previous.find(key); before != previous.end()) {
            ticks -= static_cast<double>(before->second.ownTicks + before->second.childrenTicks);
            if (const auto ended = countedOfEndedChildren.find(key.first);
                ended != countedOfEndedChildren.end()) {
                ticks -= static_cast<double>(ended->second);
            }
        }
        if (ownSessions.contains(static_cast<int>(process.session))) {
            ownTicks += std::max(0.0, ticks);
        } else {
            ticksByGroup[process.group] += ticks;
        }
    }
    *m_previous = std::move(current);

    const double seconds = std::max(elapsed.count(), 1e-3);
    const auto processorsOf = [&](double ticks) {
        return std::clamp(ticks / m_ticksPerSecond / seconds, 0.0, static_cast<double>(cores));
    };
    ProcessorUse use;
    double used = 0;
    for (const auto &[group, ticks] : ticksByGroup) {
        const double processors = processorsOf(ticks);
        if (processors <= 0) {
            continue;
        }
        used += processors;
        if (m_groups != SchedulingGroups::Threads) {
            use.byGroup.push_back(processors);
            continue;
        }
        // Every thread for itself: a process's use is that of as many single threads.
        double left = processors;
        for (; left > 1.0; left -= 1.0) {
            use.byGroup.push_back(1.0);
        }
        use.byGroup.push_back(left);
    }
    const double own = processorsOf(ownTicks);
    const bool othersWaited = waited && waitedBefore
                                  ? (*waited - *waitedBefore) / 1e6 >= seconds / 2
                                  : used + own >= cores - 0.5;
    use.idle = std::max(0.0, cores - used - (othersWaited ? own : 0.0));
    return use;
}

} // namespace sayvelo
