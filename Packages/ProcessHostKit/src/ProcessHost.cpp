// Runs a child to its end: one thread polls its input, both outputs and its exit at once, so a
// child that fills one pipe while we wait on another can never deadlock the run.
#include "ProcessHostKit/ProcessHost.hpp"

#include "PosixSpawn.hpp"
#include "ProcessHostKit/ExecutableFile.hpp"
#include "ProcessHostKit/ProcessError.hpp"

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
using detail::UniqueFd;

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

ProcessResult runSync(const ProcessSpec &spec)
{
    const auto grace = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kTerminationGraceSeconds));

    detail::Pipe input, output, error;
    std::unique_ptr<detail::ChildProcess> child;
    const auto start = Clock::now();
    try {
        input = detail::makePipe();
        output = detail::makePipe();
        error = detail::makePipe();
        child =
            detail::spawnChild({spec.executable, spec.args, spec.env, spec.currentDirectory,
                                input.readEnd.get(), output.writeEnd.get(), error.writeEnd.get()});
    } catch (const std::system_error &failure) {
        throw ProcessError::spawnFailed(failure.code().message());
    }
    input.readEnd.reset();
    output.writeEnd.reset();
    error.writeEnd.reset();

    UniqueFd stdinFd = std::move(input.writeEnd);
    UniqueFd stdoutFd = std::move(output.readEnd);
    UniqueFd stderrFd = std::move(error.readEnd);
    std::string_view pendingInput = spec.stdinBytes ? std::string_view(*spec.stdinBytes) : "";
    if (pendingInput.empty()) {
        stdinFd.reset();
    } else {
        setNonBlocking(stdinFd);
    }
    setNonBlocking(stdoutFd);
    setNonBlocking(stderrFd);

    std::string stdoutBytes, stderrBytes;
    std::size_t kept = 0;
    const auto deadline = deadlineOf(spec.timeout, start);
    bool timedOut = false;
    bool exited = false;
    Clock::time_point end = start;
    // After the time-out: when the whole process group gets SIGKILL, and when we stop waiting
    // for the output to end (a descendant that left the group may still hold it).
    std::optional<Clock::time_point> killAt, abandonAt;

    while (!exited || stdoutFd.valid() || stderrFd.valid()) {
        auto now = Clock::now();
        if (deadline && !timedOut && now >= *deadline) {
            timedOut = true;
            if (!exited) {
                child->signal(SIGTERM);
                killAt = now + grace;
            } else {
                killAt = now;
            }
        }
        if (killAt && !abandonAt && now >= *killAt) {
            child->signalGroup(SIGKILL);
            child->signal(SIGKILL);
            abandonAt = now + grace;
        }
        if (abandonAt && now >= *abandonAt) {
            if (!exited) {
                child->killAndReap();
                exited = true;
                end = Clock::now();
            }
            break;
        }

        std::vector<pollfd> fds;
        if (stdinFd.valid()) {
            fds.push_back({stdinFd.get(), POLLOUT, 0});
        }
        if (stdoutFd.valid()) {
            fds.push_back({stdoutFd.get(), POLLIN, 0});
        }
        if (stderrFd.valid()) {
            fds.push_back({stderrFd.get(), POLLIN, 0});
        }
        if (!exited && child->exitFd() >= 0) {
            fds.push_back({child->exitFd(), POLLIN, 0});
        }
        int wait = -1;
        const auto waitUntil = [&](Clock::time_point when) {
            const int millis = millisUntil(when, now);
            wait = wait < 0 ? millis : std::min(wait, millis);
        };
        if (deadline && !timedOut) {
            waitUntil(*deadline);
        }
        if (killAt && !abandonAt) {
            waitUntil(*killAt);
        }
        if (abandonAt) {
            waitUntil(*abandonAt);
        }
        if (!exited && child->exitFd() < 0) {
            waitUntil(now + kExitPollPeriod);
        }
        if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
            throw ProcessError::spawnFailed(
                std::error_code(errno, std::generic_category()).message());
        }

        if (stdinFd.valid()) {
            feed(stdinFd, pendingInput);
        }
        if (stdoutFd.valid()) {
            drain(stdoutFd, stdoutBytes, kept, spec.maxOutputBytes);
        }
        if (stderrFd.valid()) {
            drain(stderrFd, stderrBytes, kept, spec.maxOutputBytes);
        }
        if (kept > spec.maxOutputBytes) {
            // Whatever of the group still writes would only be thrown away.
            child->signalGroup(SIGKILL);
            child->killAndReap();
            throw ProcessError::outputTooLarge(spec.maxOutputBytes);
        }
        if (!exited && child->hasExited()) {
            exited = true;
            end = Clock::now();
            stdinFd.reset();
            if (timedOut && (!abandonAt)) {
                // What is left of the group only holds the output open; end it now.
                killAt = std::min(killAt.value_or(end), end);
            }
        }
    }

    if (timedOut) {
        throw ProcessError::timedOut(*spec.timeout);
    }
    return ProcessResult{
        .exitCode = child->exitCode().value_or(-1),
        .stdoutBytes = std::move(stdoutBytes),
        .stderrBytes = std::move(stderrBytes),
        .duration = std::chrono::duration<double>(end - start).count(),
    };
}

} // namespace

ProcessResult run(const ProcessSpec &spec)
{
    if (!isExecutableFile(spec.executable)) {
        throw ProcessError::binaryNotFound(spec.executable.string());
    }
    return runSync(spec);
}

} // namespace sayvelo::ProcessHost
