// A launched child, watched through a pidfd where the kernel offers one.
#include "ChildProcess.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sayvelo::detail {
namespace {

int openPidfd(pid_t pid)
{
    // Close-on-exec by default. Without one (an old kernel, a sandbox) callers fall back to
    // polling the child's state. Called through syscall(): the C library's header of this
    // version lacks C linkage for C++.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
}

} // namespace

ChildProcess::ChildProcess(pid_t pid) : m_pid(pid), m_pidfd(openPidfd(pid)) {}

ChildProcess::~ChildProcess()
{
    killAndReap();
}

bool ChildProcess::hasExited()
{
    std::lock_guard lock(m_mutex);
    return reapLocked(WNOHANG);
}

bool ChildProcess::reapLocked(int flags)
{
    if (m_exitCode) {
        return true;
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, flags);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == m_pid) {
        if (WIFEXITED(status)) {
            m_exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_exitCode = WTERMSIG(status);
        } else {
            m_exitCode = status;
        }
        return true;
    }
    if (reaped < 0) {
        // ECHILD: someone set SIGCHLD to be ignored and the kernel reaped it; the status is lost.
        m_exitCode = -1;
        return true;
    }
    return false;
}

bool ChildProcess::waitFor(std::chrono::steady_clock::duration timeout)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (!hasExited()) {
        const auto now = steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto left = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        if (m_pidfd.valid()) {
            pollfd fd{m_pidfd.get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 60'000)));
        } else {
            std::this_thread::sleep_for(std::min<milliseconds>(left, milliseconds(10)));
        }
    }
    return true;
}

void ChildProcess::signal(int signal)
{
    std::lock_guard lock(m_mutex);
    if (!m_exitCode) {
        ::kill(m_pid, signal);
    }
}

void ChildProcess::signalGroup(int signal)
{
    // The group's id stays taken while any member lives, so this reaches only the child's own
    // descendants that kept the group, even after the child itself was reaped.
    ::kill(-m_pid, signal);
}

void ChildProcess::killAndReap()
{
    std::lock_guard lock(m_mutex);
    if (m_exitCode) {
        return;
    }
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    reapLocked(0);
}

std::optional<std::int32_t> ChildProcess::exitCode()
{
    std::lock_guard lock(m_mutex);
    return m_exitCode;
}

} // namespace sayvelo::detail
