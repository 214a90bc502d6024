// The failures of running an external executable, with their user-facing texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// Why a run failed. A non-zero exit is not a failure of the runner; `NonZeroExit` is there for
/// callers that want to treat it as one. Plain value; any thread.
class ProcessError : public std::exception {
public:
    enum class Kind { BinaryNotFound, SpawnFailed, TimedOut, NonZeroExit, OutputTooLarge };

    static ProcessError binaryNotFound(std::string path);
    static ProcessError spawnFailed(std::string reason);
    static ProcessError timedOut(double after);
    static ProcessError nonZeroExit(std::int32_t code, std::string stderrText);
    static ProcessError outputTooLarge(std::size_t limit);

    Kind kind() const { return m_kind; }
    /// The path of `BinaryNotFound`.
    const std::string &path() const { return m_text; }
    /// The reason of `SpawnFailed`.
    const std::string &reason() const { return m_text; }
    /// The time-out in seconds of `TimedOut`.
    double after() const { return m_after; }
    /// The exit status of `NonZeroExit`.
    std::int32_t code() const { return m_code; }
    /// The standard-error text of `NonZeroExit`; carried, never shown.
    const std::string &stderrText() const { return m_text; }
    /// The byte limit of `OutputTooLarge`.
    std::size_t limit() const { return m_limit; }

    std::string userMessage() const;
    const char *what() const noexcept override;

    friend bool operator==(const ProcessError &, const ProcessError &);

private:
    explicit ProcessError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::string m_text;
    double m_after = 0;
    std::int32_t m_code = 0;
    std::size_t m_limit = 0;
    mutable std::string m_what;
};

} // namespace sayvelo
