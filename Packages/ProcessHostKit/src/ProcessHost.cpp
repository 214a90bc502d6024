// Runs a child to its end: one thread polls its input, both outputs and its exit at once, so a
// child that fills one pipe while we wait on another can never deadlock the run.
#include "ProcessHostKit/ProcessHost.hpp"

#include "ChildLauncher.hpp"
#include "ProcessHostKit/ExecutableFile.hpp"
#include "ProcessHostKit/ProcessError.hpp"

#include <Core/UniqueFd.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>

namespace sayvelo::ProcessHost {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the child's end is noticed by asking on this period.
constexpr auto kExitPollPeriod = std::chrono::milliseconds(10);

void setNonBlocking(const UniqueFd &fd)
{
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// Appends what the pipe holds now, and stops early once `kept` passes `limit`; closes it at end
// of file or on a read error.
void drain(UniqueFd &fd, std::string &into, std::size_t &kept, std::size_t limit)
{
    char buffer[64 * 1024];
    while (kept <= limit) {
        // One byte past the limit is enough to tell a child that writes too much.
        const ssize_t count =
            ::read(fd.get(), buffer, std::clamp<std::size_t>(limit - kept, 1, sizeof buffer));
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            kept += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        fd.reset();
        return;
    }
}

// Writes as much of `pending` as the pipe takes; closes the pipe when all is written or the
// child can no longer read (its failure does not concern the run).
void feed(UniqueFd &fd, std::string_view &pending)
{
    while (!pending.empty()) {
        const ssize_t count = detail::writeWithoutSigpipe(fd.get(), pending.data(), pending.size());
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            break;
        }
        pending.remove_prefix(static_cast<std::size_t>(count));
    }
    fd.reset();
}

std::optional<Clock::time_point> deadlineOf(const std::optional<double> &timeout,
                                            Clock::time_point start)
{
    if (!timeout) {
        return std::nullopt;
    }
    // Whole milliseconds, truncated; capped at about 30 years, far beyond any real run, so that
    // the deadline in nanoseconds stays representable.
    const double millis = std::clamp(*timeout * 1000.0, -1.0, 1e12);
    return start + std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

int millisUntil(Clock::time_point when, Clock::time_point now)
{
    if (when <= now) {
        return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
    return static_cast<int>(std::min<std::int64_t>(left, 60'000));
}

// A launched child with our ends of its three pipes.
struct LaunchedChild {
    std::unique_ptr<detail::ChildProcess> child;
    UniqueFd stdinFd;
    UniqueFd stdoutFd;
    UniqueFd stderrFd;
    Clock::time_point start;
};

LaunchedChild launchWithPipes(const ProcessSpec &spec)
{
    detail::Pipe input, output, error;
    LaunchedChild launched;
    launched.start = Clock::now();
    try {
        input = detail::makePipe();
        output = detail::makePipe();
        error = detail::makePipe();
        launched.child =
            detail::spawnChild({spec.executable, spec.args, spec.env, spec.currentDirectory,
                                input.readEnd.get(), output.writeEnd.get(), error.writeEnd.get()});
    } catch (const std::system_error &failure) {
        throw ProcessError::spawnFailed(failure.code().message());
    }
    launched.stdinFd = std::move(input.writeEnd);
    launched.stdoutFd = std::move(output.readEnd);
    launched.stderrFd = std::move(error.readEnd);
    return launched;
}

// One run from launch to reaping: feeds the input, drains both outputs, enforces the time-out
// and the output limit. Confined to the thread of `run`.
class ChildRun {
public:
    ChildRun(const ProcessSpec &spec, LaunchedChild launched)
        : m_spec(spec), m_launched(std::move(launched)),
          m_pendingInput(spec.stdinBytes ? std::string_view(*spec.stdinBytes) : ""),
          m_deadline(deadlineOf(spec.timeout, m_launched.start)), m_end(m_launched.start)
    {
        if (m_pendingInput.empty()) {
            m_launched.stdinFd.reset();
        } else {
            setNonBlocking(m_launched.stdinFd);
        }
        setNonBlocking(m_launched.stdoutFd);
        setNonBlocking(m_launched.stderrFd);
    }

    ProcessResult run()
    {
        while (!m_exited || m_launched.stdoutFd.valid() || m_launched.stderrFd.valid()) {
            if (!enforceTimeout(Clock::now())) {
                break;
            }
            waitForActivity(Clock::now());
            moveData();
            noteExit();
        }
        if (m_timedOut) {
            throw ProcessError::timedOut(*m_spec.timeout);
        }
        return ProcessResult{
            .exitCode = m_launched.child->exitCode().value_or(-1),
            .stdoutBytes = std::move(m_stdoutBytes),
            .stderrBytes = std::move(m_stderrBytes),
            .duration = std::chrono::duration<double>(m_end - m_launched.start).count(),
        };
    }

private:
    // After the time-out: SIGTERM, SIGKILL to the whole group a grace later, and a grace after
    // that no more waiting for the output to end (a descendant that left the group may still
    // hold it). Returns false once the run is abandoned.
    bool enforceTimeout(Clock::time_point now)
    {
        detail::ChildProcess &child = *m_launched.child;
        if (m_deadline && !m_timedOut && now >= *m_deadline) {
            m_timedOut = true;
            if (!m_exited) {
                child.signal(SIGTERM);
                m_killAt = now + kGrace;
            } else {
                m_killAt = now;
            }
        }
        if (m_killAt && !m_abandonAt && now >= *m_killAt) {
            child.signalGroup(SIGKILL);
            child.signal(SIGKILL);
            m_abandonAt = now + kGrace;
        }
        if (m_abandonAt && now >= *m_abandonAt) {
            if (!m_exited) {
                child.killAndReap();
                m_exited = true;
                m_end = Clock::now();
            }
            return false;
        }
        return true;
    }

    // Polls the open pipes and the child's exit until one of them moves or the next of the
    // run's moments comes.
    void waitForActivity(Clock::time_point now)
    {
        const detail::ChildProcess &child = *m_launched.child;
        std::vector<pollfd> fds;
        if (m_launched.stdinFd.valid()) {
            fds.push_back({m_launched.stdinFd.get(), POLLOUT, 0});
        }
        if (m_launched.stdoutFd.valid()) {
            fds.push_back({m_launched.stdoutFd.get(), POLLIN, 0});
        }
        if (m_launched.stderrFd.valid()) {
            fds.push_back({m_launched.stderrFd.get(), POLLIN, 0});
        }
        if (!m_exited && child.exitFd() >= 0) {
            fds.push_back({child.exitFd(), POLLIN, 0});
        }
        int wait = -1;
        const auto waitUntil = [&](Clock::time_point when) {
            const int millis = millisUntil(when, now);
            wait = wait < 0 ? millis : std::min(wait, millis);
        };
        if (m_deadline && !m_timedOut) {
            waitUntil(*m_deadline);
        }
        if (m_killAt && !m_abandonAt) {
            waitUntil(*m_killAt);
        }
        if (m_abandonAt) {
            waitUntil(*m_abandonAt);
        }
        if (!m_exited && child.exitFd() < 0) {
            waitUntil(now + kExitPollPeriod);
        }
        if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
            throw ProcessError::spawnFailed(
                std::error_code(errno, std::generic_category()).message());
        }
    }

    void moveData()
    {
        if (m_launched.stdinFd.valid()) {
            feed(m_launched.stdinFd, m_pendingInput);
        }
        if (m_launched.stdoutFd.valid()) {
            drain(m_launched.stdoutFd, m_stdoutBytes, m_kept, m_spec.maxOutputBytes);
        }
        if (m_launched.stderrFd.valid()) {
            drain(m_launched.stderrFd, m_stderrBytes, m_kept, m_spec.maxOutputBytes);
        }
        if (m_kept > m_spec.maxOutputBytes) {
            // Whatever of the group still writes would only be thrown away.
            m_launched.child->signalGroup(SIGKILL);
            m_launched.child->killAndReap();
            throw ProcessError::outputTooLarge(m_spec.maxOutputBytes);
        }
    }

    void noteExit()
    {
        if (m_exited || !m_launched.child->hasExited()) {
            return;
        }
        m_exited = true;
        m_end = Clock::now();
        m_launched.stdinFd.reset();
        if (m_timedOut && !m_abandonAt) {
            // What is left of the group only holds the output open; end it now.
            m_killAt = std::min(m_killAt.value_or(m_end), m_end);
        }
    }

    static constexpr auto kGrace = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kTerminationGraceSeconds));

    const ProcessSpec &m_spec;
    LaunchedChild m_launched;
    std::string_view m_pendingInput;
    const std::optional<Clock::time_point> m_deadline;
    std::string m_stdoutBytes;
    std::string m_stderrBytes;
    std::size_t m_kept = 0;
    bool m_timedOut = false;
    bool m_exited = false;
    Clock::time_point m_end;
    std::optional<Clock::time_point> m_killAt;
    std::optional<Clock::time_point> m_abandonAt;
};

} // namespace

ProcessResult run(const ProcessSpec &spec)
{
    if (!isExecutableFile(spec.executable)) {
        throw ProcessError::binaryNotFound(spec.executable.string());
    }
    return ChildRun(spec, launchWithPipes(spec)).run();
}

} // namespace sayvelo::ProcessHost
