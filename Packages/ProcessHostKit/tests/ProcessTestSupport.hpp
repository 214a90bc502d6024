// What the process tests share: the helper child's path and the checks for leftover processes.
#pragma once

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace sayvelo::test {

inline std::filesystem::path processHelperPath()
{
    return PROCESS_TEST_HELPER_PATH;
}

/// True when this process has no child at all, reaped or not: every child was reaped by the
/// code under test (each test runs in a process of its own).
inline bool noChildLeft()
{
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

/// True when `pid` no longer exists, or has ended and waits for a parent to reap it.
inline bool isGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    const auto state = text.find(") ");
    return state != std::string::npos && text[state + 2] == 'Z';
}

} // namespace sayvelo::test
