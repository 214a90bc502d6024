// A lower limit on this process's threads, as `ulimit -u` sets, for tests of threads the kernel
// refuses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace sayvelo::test {

/// While alive, this process may start `more` threads beyond those it has now. The kernel holds
/// root to no such limit, so as root the process first takes a user of its own for good: use it
/// only in a process of its own (a "threadsafe" death test). Confined to the thread that made it.
class ThreadLimit {
public:
    explicit ThreadLimit(int more)
    {
        if (::geteuid() == 0) {
            // A user no other process has, whose count starts with this process's threads.
            const uid_t user = 1'500'000'000u + static_cast<uid_t>(::getpid());
            if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
                m_error = "could not take a user of its own";
                return;
            }
        }
        ::getrlimit(RLIMIT_NPROC, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = static_cast<rlim_t>(threadsOfThisProcess() + more);
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
            m_error = "could not lower the thread limit";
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

    /// Why the limit could not be set; empty when it holds.
    const std::string &error() const { return m_error; }

    static int threadsOfThisProcess()
    {
        const std::filesystem::directory_iterator tasks("/proc/self/task");
        return static_cast<int>(std::distance(begin(tasks), end(tasks)));
    }

private:
    rlimit m_before{};
    bool m_lowered = false;
    std::string m_error;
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
