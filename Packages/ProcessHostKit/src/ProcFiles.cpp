// Reading /proc for the process host.
#include "ProcFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace sayvelo::detail {

// Reads process details from /proc by listing the numeric folders, reading each one's "stat" and
// decoding it. Unreadable files become empty text, which `parseStat` rejects, so a process that
// ends during the walk drops out without an error. `sessionMembers` is a filter over that walk,
// and its result is a snapshot: processes started meanwhile may be missing.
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
        // A read error ends the loop like end of file does, keeping the text gathered so far.
        if (count <= 0 || text.size() >= (std::size_t{1} << 20)) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

std::optional<TaskStat> parseStat(const std::string &line)
{
    // The name may hold spaces and parentheses, so the fields start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return std::nullopt;
    }
    TaskStat task;
    task.state = line[close + 2];
    // The fields after the state, up to the start time.
    constexpr std::size_t kFields = 19;
    // Index 0 is the parent, the line's fourth field, so an index is the field number less 4: the
    // start time, field 22, is at 18.
    unsigned long long fields[kFields] = {};
    const char *at = line.c_str() + close + 3;
    for (auto &field : fields) {
        char *end = nullptr;
        // strtoll leaves errno alone on success, so an old value would look like an overflow.
        errno = 0;
        const long long value = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) {
            return std::nullopt;
        }
        // Only the terminal's process group may be negative; nothing read here is.
        field = static_cast<unsigned long long>(std::max(0LL, value));
        at = end;
    }
    task.parent = static_cast<long>(fields[0]);
    task.session = static_cast<long>(fields[2]);
    task.ownTicks = fields[10] + fields[11];
    task.childrenTicks = fields[12] + fields[13];
    task.startTicks = fields[18];
    return task;
}

void forEachProcess(
    const std::filesystem::path &root,
    const std::function<void(pid_t, const std::filesystem::path &, const TaskStat &)> &visit)
{
    const pid_t self = ::getpid();
    std::error_code error;
    // If `root` cannot be opened nothing is visited; an error midway ends the walk after the
    // visits already made.
    for (std::filesystem::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        if (pid == self) {
            continue;
        }
        if (const auto stat = parseStat(readProcFile(entry->path() / "stat"))) {
            visit(pid, entry->path(), *stat);
        }
    }
}

std::vector<pid_t> sessionMembers(pid_t session)
{
    std::vector<pid_t> members;
    forEachProcess("/proc", [&](pid_t pid, const std::filesystem::path &, const TaskStat &stat) {
        if (stat.session == session && stat.state != 'Z' && stat.state != 'X') {
            members.push_back(pid);
        }
    });
    return members;
}

} // namespace sayvelo::detail
