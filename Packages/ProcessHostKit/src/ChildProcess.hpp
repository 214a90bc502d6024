// One launched child: its exit observed without blocking, signals that never reach a stranger.
#pragma once

#include <Core/UniqueFd.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace sayvelo::detail {

/// A child of ours, the leader of its own session and process group, until it is reaped. Any
/// thread; serialises internally, so a signal is never sent to a pid that was reaped (and may
/// have been reused). Owned by whoever launched it; the destructor kills and reaps a child that
/// has not ended, with its session; what a child that ended by itself left running is left be.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    /// A descriptor that polls readable when the child has ended, or -1 when the kernel gives
    /// none (then callers poll `hasExited` on a short period).
    int exitFd() const { return m_pidfd.get(); }
    /// Reaps the child if it has ended; true when it has. Never blocks.
    bool hasExited();
    /// Waits until the child has ended (true) or `timeout` passed (false).
    bool waitFor(std::chrono::steady_clock::duration timeout);
    /// Sends `signal` to the child unless it has been reaped.
    void signal(int signal);
    /// Sends `signal` to every process of the child's process group still alive.
    void signalGroup(int signal);
    /// Kills the child and every process of its session, whatever became of the child itself
    /// (what it started lives on after it), and blocks until the child is reaped and the rest
    /// has ended.
    void killAndReap();
    /// The exit status, or the number of the signal that ended the child; set once reaped.
    std::optional<std::int32_t> exitCode();

private:
    bool reapLocked(int flags);
    void killAndReapLocked();

    const pid_t m_pid;
    const UniqueFd m_pidfd;
    std::mutex m_mutex;
    std::optional<std::int32_t> m_exitCode;
};

} // namespace sayvelo::detail
