// What the process host reads of /proc: a file whole, a task's state and session, a session's
// members.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sayvelo::detail {

/// A file of /proc, whole (stopping at 1 MiB); empty when it cannot be read (its process may
/// have ended).
std::string readProcFile(const std::filesystem::path &path);

/// The fields of a task's "stat" line the process host uses.
struct TaskStat {
    char state = '?';
    long parent = 0;
    long session = 0;
    /// Processor time in clock ticks: its own (user and system), and that of the children it
    /// has reaped.
    unsigned long long ownTicks = 0;
    unsigned long long childrenTicks = 0;
    /// When it started, in clock ticks after boot: with the pid, names the process for good.
    unsigned long long startTicks = 0;
};

/// Decodes a "stat" line ("pid (comm) state ppid pgrp session ..."); none when it is not one.
std::optional<TaskStat> parseStat(const std::string &line);

/// Calls `visit` with each process listed below `root` (/proc's layout), this one aside, its
/// folder and its "stat"; processes that end meanwhile are skipped.
void forEachProcess(
    const std::filesystem::path &root,
    const std::function<void(pid_t, const std::filesystem::path &, const TaskStat &)> &visit);

/// The processes of session `session` that have not ended (zombies are left out), this one
/// aside; processes that end meanwhile are skipped.
std::vector<pid_t> sessionMembers(pid_t session);

} // namespace sayvelo::detail
