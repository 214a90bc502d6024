// Removes the speaker's echo from a microphone recording through an external program.
#pragma once

#include <AudioKit/PCMBuffer.hpp>
#include <Core/Clock.hpp>
#include <ProcessHostKit/StreamingProcess.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace sayvelo {

/// Hands microphone and speaker audio to a long-lived echo-cancellation program and returns
/// the processed microphone signal, one framed request and reply per call. The program takes no
/// arguments and inherits our environment. Any thread; serialises internally. Owned by its
/// host; the destructor ends the program. Borrows the clock, which must outlive it.
class AECHelper {
public:
    class Error : public std::exception {
    public:
        enum class Kind { BinaryMissing, SubprocessFailed };

        static Error binaryMissing(std::string path)
        {
            return Error(Kind::BinaryMissing, std::move(path));
        }
        static Error subprocessFailed(std::string reason)
        {
            return Error(Kind::SubprocessFailed, std::move(reason));
        }

        Kind kind() const { return m_kind; }
        /// The path of `BinaryMissing`, the reason of `SubprocessFailed`.
        const std::string &text() const { return m_text; }
        const char *what() const noexcept override { return m_text.c_str(); }

        friend bool operator==(const Error &a, const Error &b)
        {
            return a.m_kind == b.m_kind && a.m_text == b.m_text;
        }

    private:
        Error(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

        Kind m_kind;
        std::string m_text;
    };

    /// How long a call waits for the program's answer before it gives up on the program.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{5000};
    /// The reason of a call whose answer did not come in time.
    static constexpr std::string_view kTimedOut =
        "no reply from the echo-cancellation program in time";

    /// Starts nothing. The reply time-out runs on `clock`.
    AECHelper(std::filesystem::path binaryURL, Clock &clock,
              std::chrono::milliseconds replyTimeout = kDefaultReplyTimeout);

    /// Whether the program's path names an executable file now.
    bool isAvailable() const;
    /// Starts the program unless one is held (even one that has ended since). Throws
    /// `Error::binaryMissing` with the path or `Error::subprocessFailed` with the launch failure.
    void start();
    /// The processed microphone signal. Starts the program when none is held. Throws
    /// `Error::subprocessFailed` describing the failure: the program missing or ended, a write
    /// it does not take, an answer longer than the host accepts, or no answer within the
    /// time-out (`kTimedOut`; the program is then shut down and the next call starts a new
    /// one), or no thread from the kernel to keep that time-out with. A program that ended by
    /// itself stays held, so every call fails until `shutdown`. One call at a time.
    PCMBuffer process(const PCMBuffer &mic, const PCMBuffer &speaker);
    /// Ends the program (its input closed, then terminated when it lingers); the next call
    /// starts a new one.
    void shutdown();

    /// The request for one call: each buffer as a 4-byte big-endian byte count followed by its
    /// samples as 16-bit little-endian integers (scaled by 32768, truncated, clamped; samples
    /// that are not finite become 0).
    static std::string encode(const PCMBuffer &mic, const PCMBuffer &speaker);
    /// The buffer of a reply: 16-bit little-endian samples divided by 32768; an odd last byte
    /// is ignored.
    static PCMBuffer decode(std::string_view reply);

private:
    const std::filesystem::path m_binaryURL;
    Clock &m_clock;
    const std::chrono::milliseconds m_replyTimeout;
    StreamingProcess m_process;
    std::mutex m_callMutex;
};

} // namespace sayvelo
