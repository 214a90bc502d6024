// A launched child, watched through a pidfd where the kernel offers one.
#include "ChildProcess.hpp"

#include "ProcFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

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

// Sends SIGKILL to `pid` only while it is still a member of `session`: a pid read from /proc
// may have been freed and taken by another process since.
std::optional<UniqueFd> killMember(pid_t pid, pid_t session)
{
    UniqueFd fd(openPidfd(pid));
    if (!fd.valid()) {
        if (errno != ESRCH) {
            // Without pidfds a member is signalled by number, as the kernel then allows.
            ::kill(pid, SIGKILL);
        }
        return std::nullopt;
    }
    const auto stat = parseStat(readProcFile("/proc/" + std::to_string(pid) + "/stat"));
    if (!stat || stat->session != session) {
        return std::nullopt;
    }
    if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) != 0) {
        return std::nullopt;
    }
    return fd;
}

// Kills every process of `session` and waits (boundedly) until they have ended. A session's
// number stays taken while any member lives, so its members are ours even once the leader was
// reaped; a process that now has the leader's number shows the session had emptied and the
// number was given out again, and ends the search.
void killSession(pid_t session, bool leaderReaped)
{
    constexpr int kRounds = 20;
    constexpr int kWaitMs = 500;
    for (int round = 0; round < kRounds; ++round) {
        const auto members = sessionMembers(session);
        if (members.empty() ||
            (leaderReaped && std::find(members.begin(), members.end(), session) != members.end())) {
            return;
        }
        std::vector<UniqueFd> killed;
        for (const pid_t member : members) {
            if (auto fd = killMember(member, session)) {
                killed.push_back(std::move(*fd));
            }
        }
        // A member forked just before its kill leaves a child the next round finds.
        for (const auto &fd : killed) {
            pollfd ended{fd.get(), POLLIN, 0};
            while (::poll(&ended, 1, kWaitMs) < 0 && errno == EINTR) {
            }
        }
        // Members signalled by number give nothing to wait on: the next round looks again a
        // moment later rather than at once.
        if (killed.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs / 10));
        }
    }
}

} // namespace

ChildProcess::ChildProcess(pid_t pid) : m_pid(pid), m_pidfd(openPidfd(pid)) {}

ChildProcess::~ChildProcess()
{
    std::lock_guard lock(m_mutex);
    if (!m_exitCode) {
        killAndReapLocked();
    }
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
    killAndReapLocked();
}

void ChildProcess::killAndReapLocked()
{
    // Until it is reaped the child holds its number, and with it its session's.
    const bool reaped = m_exitCode.has_value();
    if (!reaped) {
        ::kill(m_pid, SIGKILL);
    }
    killSession(m_pid, reaped);
    reapLocked(0);
}

std::optional<std::int32_t> ChildProcess::exitCode()
{
    std::lock_guard lock(m_mutex);
    return m_exitCode;
}

} // namespace sayvelo::detail
