// The framed conversation with a long-lived child.
#include "ProcessHostKit/StreamingProcess.hpp"

#include "ChildLauncher.hpp"
#include "ProcessHostKit/ExecutableFile.hpp"

#include <Core/UniqueFd.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sayvelo {
namespace {

// Talks to a long-lived child over its stdin and stdout in frames: a 4-byte big-endian length,
// then that many payload bytes. The first start, send, receive or exchange launches the child, and
// later calls reuse it until shutdown lets it go. One mutex guards the process, both pipe ends and
// the bytes read ahead, and the methods ending in Locked expect it held. A read keeps that mutex
// while it waits for the child, so shutdown first signals an eventfd that the read polls beside
// stdout.
constexpr std::size_t kHeaderSize = 4;

std::chrono::steady_clock::duration seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(value));
}

// Non-blocking matters to shutdown, which reads the counter back under the mutex. Two overlapping
// shutdowns may add 1 each; the first read takes 2 and resets it, and the second must fail at once
// instead of hanging.
std::unique_ptr<UniqueFd> makeWakeFd()
{
    // Without one (no descriptors left) a shutdown still works; it only cannot cut a read short.
    return std::make_unique<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

} // namespace

StreamingProcess::StartError StreamingProcess::StartError::binaryMissing(std::string path)
{
    return StartError(Kind::BinaryMissing, std::move(path));
}

StreamingProcess::StartError StreamingProcess::StartError::launchFailed(std::string reason)
{
    return StartError(Kind::LaunchFailed, std::move(reason));
}

const char *StreamingProcess::StartError::what() const noexcept
{
    switch (m_kind) {
    case Kind::BinaryMissing:
        m_what = "binary missing: " + m_text;
        break;
    case Kind::LaunchFailed:
        m_what = "launch failed: " + m_text;
        break;
    }
    return m_what.c_str();
}

StreamingProcess::StreamingProcess(std::filesystem::path executable, std::vector<std::string> args,
                                   std::optional<std::map<std::string, std::string>> env)
    : m_log(Log::make("StreamingProcess")), m_executable(std::move(executable)),
      m_args(std::move(args)), m_env(std::move(env)), m_wake(makeWakeFd())
{
}

StreamingProcess::~StreamingProcess()
{
    shutdown();
}

// Takes the mutex that a receive holds while it waits for the child, so this can block until that
// read ends.
bool StreamingProcess::isRunning()
{
    MutexLock lock(m_mutex);
    return m_process && !m_process->hasExited();
}

void StreamingProcess::start()
{
    MutexLock lock(m_mutex);
    startLocked();
}

// A child that has exited still counts as started: m_process stays set until shutdown clears it,
// and only then does a call launch a new one.
void StreamingProcess::startLocked()
{
    if (m_process) {
        return;
    }
    if (!isExecutableFile(m_executable)) {
        throw StartError::binaryMissing(m_executable.string());
    }
    try {
        detail::Pipe input = detail::makePipe();
        detail::Pipe output = detail::makePipe();
        const std::optional<std::filesystem::path> ownDirectory;
        auto child = detail::spawnChild({m_executable, m_args, m_env, ownDirectory,
                                         input.readEnd.get(), output.writeEnd.get(), -1});
        // The members change only once the launch has succeeded. The child's own pipe ends stay in
        // the local pipes and close with them; with our copy of the output's write end left open,
        // a read would never see end of file.
        m_process = std::move(child);
        m_stdin = std::make_unique<UniqueFd>(std::move(input.writeEnd));
        m_stdout = std::make_unique<UniqueFd>(std::move(output.readEnd));
        m_pending.clear();
    } catch (const std::system_error &failure) {
        throw StartError::launchFailed(failure.code().message());
    }
}

void StreamingProcess::send(std::string_view payload)
{
    MutexLock lock(m_mutex);
    startLocked();
    // Happens while a shutdown waits for the child without the lock: stdin is already closed, but
    // m_process is still set, so startLocked launched nothing.
    if (!m_stdin) {
        throw StartError::launchFailed("stdin unavailable");
    }
    writeFrameLocked(payload);
}

std::string StreamingProcess::receive()
{
    MutexLock lock(m_mutex);
    startLocked();
    if (!m_stdout) {
        throw StartError::launchFailed("stdout unavailable");
    }
    return readFrameLocked();
}

// Holds the lock across both halves, so no other thread's frame can slip between the request and
// its answer.
std::string StreamingProcess::exchange(std::string_view payload)
{
    MutexLock lock(m_mutex);
    startLocked();
    if (!m_stdin || !m_stdout) {
        throw StartError::launchFailed("pipes unavailable");
    }
    writeFrameLocked(payload);
    return readFrameLocked();
}

// Failures here surface as std::system_error, whereas the read side throws StartError.
void StreamingProcess::writeFrameLocked(std::string_view payload)
{
    const std::string bytes = frame(payload);
    std::string_view left = bytes;
    // A write may take only part: if 65536 of 100004 bytes go out, the next round starts with
    // 34468 left.
    while (!left.empty()) {
        const ssize_t written =
            detail::writeWithoutSigpipe(m_stdin->get(), left.data(), left.size());
        if (written < 0) {
            throw std::system_error(errno, std::generic_category(), "write to subprocess");
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string StreamingProcess::readFrameLocked()
{
    const std::string header = readExactlyLocked(kHeaderSize);
    std::uint32_t length = 0;
    for (char byte : header) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
        // overwrite the higher bits. The bytes 00 00 01 2C give 300.
        length = (length << 8) | static_cast<unsigned char>(byte);
    }
    if (length > kMaxFrameLength) {
        // A child that announces more than any payload of ours is broken or hostile; trusting
        // the length would let it make us allocate up to 4 GiB.
        m_log->warn("frame.refused length={} limit={}", length, kMaxFrameLength);
        throw StartError::launchFailed(fmt::format("frame too large: {} bytes", length));
    }
    return readExactlyLocked(length);
}

// Reads whatever the pipe has, and keeps the surplus in m_pending for the next call. If a header
// and its 10-byte payload arrive together, the call for 4 bytes reads 14, and the call for 10
// never touches the pipe.
std::string StreamingProcess::readExactlyLocked(std::size_t count)
{
    char buffer[64 * 1024];
    while (m_pending.size() < count) {
        // There is no timeout. Without a wake descriptor, poll sees the first entry only, and the
        // second keeps its initial revents of 0.
        pollfd fds[] = {{m_stdout->get(), POLLIN, 0}, {m_wake->get(), POLLIN, 0}};
        if (::poll(fds, m_wake->valid() ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_pending.clear();
            throw StartError::launchFailed(
                std::error_code(errno, std::generic_category()).message());
        }
        if (fds[1].revents & POLLIN) {
            // A shutdown waits for the lock we hold; the child's answer will never be wanted.
            m_pending.clear();
            throw StartError::launchFailed("subprocess closed stdout unexpectedly");
        }
        const ssize_t got = ::read(m_stdout->get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            m_pending.clear();
            throw StartError::launchFailed("subprocess closed stdout unexpectedly");
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::string result = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return result;
}

// Asks in rising steps: end of file on stdin, then SIGTERM, then a kill.
void StreamingProcess::shutdown()
{
    std::shared_ptr<detail::ChildProcess> child;
    {
        const std::uint64_t one = 1;
        // Must come before the lock, which a waiting read gives up only once woken. The counter is
        // drained after locking, or it would cut short the next child's first read.
        if (m_wake->valid()) {
            (void)::write(m_wake->get(), &one, sizeof one);
        }
        MutexLock lock(m_mutex);
        std::uint64_t count = 0;
        if (m_wake->valid()) {
            (void)::read(m_wake->get(), &count, sizeof count);
        }
        if (!m_process) {
            return;
        }
        m_stdin.reset();
        child = m_process;
    }
    // Waiting without the lock lets other calls go on (they find the child on its way out).
    if (!child->waitFor(seconds(kExitWaitSeconds))) {
        child->signalGroup(SIGTERM);
        if (!child->waitFor(seconds(kTerminateWaitSeconds))) {
            m_log->warn("shutdown.kill reason=ignored-sigterm");
        }
    }
    // What the child started (and left in its session) must not outlive it.
    child->killAndReap();
    MutexLock lock(m_mutex);
    // While the lock was free, another shutdown may have cleared this child and a later call
    // launched a new one, which must be left alone.
    if (m_process == child) {
        m_stdout.reset();
        m_process.reset();
        m_pending.clear();
    }
}

std::string StreamingProcess::frame(std::string_view payload)
{
    // The cast below would wrap a larger size: a payload of exactly 4 GiB would announce 0 bytes.
    SAYVELO_ASSERT(payload.size() <= 0xFFFFFFFFu && "a frame's payload must fit 32 bits");
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes;
    bytes.reserve(kHeaderSize + payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    bytes.append(payload);
    return bytes;
}

// Gives nothing until the whole frame is there, and ignores bytes after it. With a header
// announcing 5 and 3 bytes following, 7 - 4 = 3 is less than 5, so the result is empty.
std::optional<std::string> StreamingProcess::parseFrame(std::string_view data)
{
    if (data.size() < kHeaderSize) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        length = (length << 8) | static_cast<unsigned char>(data[i]);
    }
    if (data.size() - kHeaderSize < length) {
        return std::nullopt;
    }
    return std::string(data.substr(kHeaderSize, length));
}

} // namespace sayvelo
