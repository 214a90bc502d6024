// A lower limit on this process's threads, as `ulimit -u` sets, for tests of threads the kernel
// refuses.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace sayvelo::test {

/// The exit code of a death test's child that found something wrong: prints `why`, which the
/// parent shows beside the code, and gives 1.
inline int childFailed(const std::string &why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

/// While alive, this process may start `more` threads beyond those it has now. The kernel holds
/// root to no such limit, so as root the process first takes a user of its own for good: use it
/// only in a process of its own (a "threadsafe" death test). For any other user the kernel counts
/// that user's other processes too, and then fewer threads (or none) may start. Confined to the
/// thread that made it.
class ThreadLimit {
public:
    explicit ThreadLimit(int more)
    {
        if (::geteuid() == 0) {
            // A user no other process has, whose count starts with this process's threads.
            const uid_t user = 1'500'000'000u + static_cast<uid_t>(::getpid());
            m_ownUser = true;
            if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
                childFailed("could not take a user of its own");
                return;
            }
        }
        ::getrlimit(RLIMIT_NPROC, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = static_cast<rlim_t>(threadsOfThisProcess() + more);
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
            childFailed("could not lower the thread limit");
            return;
        }
        m_lowered = true;
    }
    /// Gives back the limit there was, for the runtime's (and a sanitizer's) own threads.
    ~ThreadLimit()
    {
        if (m_lowered) {
            ::setrlimit(RLIMIT_NPROC, &m_before);
        }
    }
    ThreadLimit(const ThreadLimit &) = delete;
    ThreadLimit &operator=(const ThreadLimit &) = delete;

    /// Whether the limit was set; when not, the reason has been printed.
    bool holds() const { return m_lowered; }
    /// Whether exactly `more` threads may start: the count is this process's alone.
    bool exact() const { return m_ownUser; }

    static int threadsOfThisProcess()
    {
        const std::filesystem::directory_iterator tasks("/proc/self/task");
        return static_cast<int>(std::distance(begin(tasks), end(tasks)));
    }

private:
    rlimit m_before{};
    bool m_lowered = false;
    bool m_ownUser = false;
};

/// While alive, death tests re-execute the program ("threadsafe" style), so the child holds only
/// the threads it makes itself. Confined to the test's thread.
class DeathTestsInFreshProcesses {
public:
    DeathTestsInFreshProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~DeathTestsInFreshProcesses() { GTEST_FLAG_SET(death_test_style, m_style); }
    DeathTestsInFreshProcesses(const DeathTestsInFreshProcesses &) = delete;
    DeathTestsInFreshProcesses &operator=(const DeathTestsInFreshProcesses &) = delete;

private:
    const std::string m_style = GTEST_FLAG_GET(death_test_style);
};

} // namespace sayvelo::test
