// Everything one finished run of an external executable produced.
#pragma once

#include <cstdint>
#include <string>

namespace sayvelo {

/// The outcome of a run that ended by itself. Plain value; any thread.
struct ProcessResult {
    /// The exit status, or the number of the signal that ended the child.
    std::int32_t exitCode = 0;
    /// Everything the child wrote to standard output (raw bytes).
    std::string stdoutBytes;
    /// Everything the child wrote to standard error (raw bytes).
    std::string stderrBytes;
    /// Seconds from just before the launch to just after the child's end was observed.
    double duration = 0;

    bool isSuccess() const { return exitCode == 0; }
    /// `stdoutBytes` when they are valid UTF-8, else the empty string.
    std::string stdoutString() const;
    /// `stderrBytes` when they are valid UTF-8, else the empty string.
    std::string stderrString() const;

    friend bool operator==(const ProcessResult &, const ProcessResult &) = default;
};

} // namespace sayvelo
