// The processors' fair share, from the threads the kernel lists as running.
#include "ProcessHostKit/ProcessorShare.hpp"

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace sayvelo {
namespace {

// A file of /proc, whole (its lines stop at 1 MiB); empty when it cannot be read (its process
// may have ended).
std::string readProcFile(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0 || text.size() >= (std::size_t{1} << 20)) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

bool isNumber(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

struct TaskState {
    char state = '?';
    long session = 0;
};

// A task's "stat" line: "pid (comm) state ppid pgrp session …"; the name may hold spaces and
// parentheses, so the fields start after the last ')'.
std::optional<TaskState> parseStat(const std::string &line)
{
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return std::nullopt;
    }
    TaskState task;
    task.state = line[close + 2];
    long fields[3] = {};
    std::size_t at = close + 3;
    for (long &field : fields) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        const auto end = line.find(' ', at);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        field = std::strtol(line.c_str() + at, nullptr, 10);
        at = end;
    }
    task.session = fields[2];
    return task;
}

} // namespace

int fairShareOfCores(int cores, std::vector<int> runningByGroup)
{
    if (cores <= 0) {
        return 0;
    }
    std::sort(runningByGroup.begin(), runningByGroup.end());
    // Water-filling: the groups that need less than an equal share take what they need, smallest
    // first, and leave the rest to be split again.
    double left = cores;
    std::size_t sharing = runningByGroup.size() + 1;
    for (const int running : runningByGroup) {
        const double equal = left / static_cast<double>(sharing);
        if (running > equal) {
            break;
        }
        left -= std::max(0, running);
        --sharing;
    }
    const double share = left / static_cast<double>(sharing);
    return std::clamp(static_cast<int>(share), 0, cores);
}

std::vector<int> runningThreadsByGroup()
{
    const bool bySession = readProcFile("/proc/sys/kernel/sched_autogroup_enabled").starts_with('1');
    const std::string self = std::to_string(::gettid());
    std::map<long, int> sessions;
    std::vector<int> groups;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end;
         !error && process != end; process.increment(error)) {
        if (!isNumber(process->path().filename().string())) {
            continue;
        }
        std::error_code taskError;
        for (std::filesystem::directory_iterator task(process->path() / "task", taskError);
             !taskError && task != end; task.increment(taskError)) {
            if (task->path().filename() == self) {
                continue;
            }
            const auto state = parseStat(readProcFile(task->path() / "stat"));
            if (!state || state->state != 'R') {
                continue;
            }
            if (bySession) {
                ++sessions[state->session];
            } else {
                groups.push_back(1);
            }
        }
    }
    for (const auto &[session, running] : sessions) {
        groups.push_back(running);
    }
    return groups;
}

int processorsForANewSession(int cores)
{
    // The kernel's own count first: with nothing else running (the caller is one) the whole
    // machine is free, without looking through every thread.
    const auto stat = readProcFile("/proc/stat");
    if (const auto at = stat.find("\nprocs_running "); at != std::string::npos &&
                                                        std::atoi(stat.c_str() + at + 15) <= 1) {
        return std::max(cores, 0);
    }
    return fairShareOfCores(cores, runningThreadsByGroup());
}

} // namespace sayvelo
