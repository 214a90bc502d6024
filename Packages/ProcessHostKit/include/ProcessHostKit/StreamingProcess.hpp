// A long-lived child process spoken to in length-prefixed binary frames.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class UniqueFd;

namespace detail {
class ChildProcess;
} // namespace detail

/// Keeps one child whose standard input and output carry frames: a 4-byte unsigned big-endian
/// length, then that many payload bytes. The child's standard error goes to /dev/null. The first
/// call that needs the child launches it; `shutdown` ends it and the next call starts a new one.
/// Any thread; serialises internally: a read that waits for the child keeps other calls waiting,
/// except `shutdown`, which ends such a read. Owned by its user; the destructor shuts the child
/// down.
class StreamingProcess {
public:
    /// Why the child could not be started or spoken to.
    class StartError : public std::exception {
    public:
        enum class Kind { BinaryMissing, LaunchFailed };

        static StartError binaryMissing(std::string path);
        static StartError launchFailed(std::string reason);

        Kind kind() const { return m_kind; }
        /// The executable's path of `BinaryMissing`, the reason of `LaunchFailed`.
        const std::string &text() const { return m_text; }
        const char *what() const noexcept override;

        friend bool operator==(const StartError &a, const StartError &b)
        {
            return a.m_kind == b.m_kind && a.m_text == b.m_text;
        }

    private:
        StartError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

        Kind m_kind;
        std::string m_text;
        mutable std::string m_what;
    };

    /// The largest payload a frame from the child may announce; a longer one is refused rather
    /// than allocated.
    static constexpr std::size_t kMaxFrameLength = 16 * 1024 * 1024;
    /// How long `shutdown` waits for the child to end after closing its input.
    static constexpr double kExitWaitSeconds = 2.0;
    /// How long `shutdown` then waits after SIGTERM before it kills the child.
    static constexpr double kTerminateWaitSeconds = 2.0;

    /// Stores what to launch; nothing is launched. `env`, when present, is the child's complete
    /// environment; absent inherits ours.
    StreamingProcess(std::filesystem::path executable, std::vector<std::string> args,
                     std::optional<std::map<std::string, std::string>> env);
    ~StreamingProcess();
    StreamingProcess(const StreamingProcess &) = delete;
    StreamingProcess &operator=(const StreamingProcess &) = delete;

    /// True when a child is held and still running.
    bool isRunning();
    /// Launches the child unless one is held (even one that has exited since). Throws
    /// `StartError::binaryMissing` or `StartError::launchFailed`.
    void start();
    /// Starts the child if needed, then writes one frame. Throws `StartError`, or
    /// `std::system_error` when the write fails (the child is gone or closed its input).
    void send(std::string_view payload);
    /// Starts the child if needed, then reads the next frame's payload. Throws `StartError`
    /// (`launchFailed` with "subprocess closed stdout unexpectedly" at end of output or when a
    /// `shutdown` on another thread ends the wait, or a "frame too large" reason when the length
    /// exceeds `kMaxFrameLength`).
    std::string receive();
    /// `send`, then `receive`, without another call in between.
    std::string exchange(std::string_view payload);
    /// Ends a read in progress on another thread, closes the child's input, waits up to
    /// `kExitWaitSeconds` for it to end, then sends its process group SIGTERM and, when it still
    /// lives `kTerminateWaitSeconds` later, SIGKILL; the child is always reaped, and whatever its
    /// process group still holds (the child's own children) is killed. Does nothing when no
    /// child is held. Never throws.
    void shutdown();

    /// The frame of `payload`, whose size must fit in 32 bits.
    static std::string frame(std::string_view payload);
    /// The payload of the complete frame at the start of `data` (later bytes ignored), or none
    /// when `data` holds no complete frame.
    static std::optional<std::string> parseFrame(std::string_view data);

private:
    void startLocked() SAYVELO_REQUIRES(m_mutex);
    void writeFrameLocked(std::string_view payload) SAYVELO_REQUIRES(m_mutex);
    std::string readFrameLocked() SAYVELO_REQUIRES(m_mutex);
    std::string readExactlyLocked(std::size_t count) SAYVELO_REQUIRES(m_mutex);

    const Logger m_log;
    const std::filesystem::path m_executable;
    const std::vector<std::string> m_args;
    const std::optional<std::map<std::string, std::string>> m_env;
    // Readable while a shutdown wants the lock: a read waiting for the child gives up on it.
    const std::unique_ptr<UniqueFd> m_wake;

    Mutex m_mutex;
    // Shared with a shutdown in progress, which waits for the child without holding the lock.
    std::shared_ptr<detail::ChildProcess> m_process SAYVELO_GUARDED_BY(m_mutex);
    std::unique_ptr<UniqueFd> m_stdin SAYVELO_GUARDED_BY(m_mutex);
    std::unique_ptr<UniqueFd> m_stdout SAYVELO_GUARDED_BY(m_mutex);
    // Bytes read past the end of the last frame: the start of the next one.
    std::string m_pending SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
