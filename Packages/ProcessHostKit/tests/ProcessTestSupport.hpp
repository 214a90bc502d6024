// What the process tests share: the helper child's path and the zombie check.
#pragma once

#include <cerrno>
#include <filesystem>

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

} // namespace sayvelo::test
