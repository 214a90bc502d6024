// The engine that runs the user's whisper.cpp command-line program on each recording.
#pragma once

#include "TranscriptionKit/TranscriptionBackend.hpp"

#include <ProcessHostKit/ProcessRunner.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace sayvelo {

/// Transcribes with whisper.cpp's command-line program: each call writes the recording as
/// "audio.wav" into a fresh mode-0700 folder "tolvane-whispercpp-<UUID>" of the temporary
/// directory, runs the program on it with the model (argument list only, never a shell), reads
/// the "result.json" it writes and removes the folder. Holds no mutable state; any thread, and
/// calls may run at once.
class WhisperCppBackend final : public TranscriptionBackend {
public:
    /// The largest "result.json" read: the output of hours of speech holds a few megabytes.
    static constexpr std::size_t kMaxResultBytes = 64 * 1024 * 1024;

    /// `threads` absent leaves the program's own choice; `timeout` (seconds) absent means no
    /// limit. `runner` is shared with whoever else runs programs through it (tests keep a
    /// handle to inspect it).
    WhisperCppBackend(std::filesystem::path binaryURL, std::filesystem::path modelURL,
                      std::optional<int> threads, std::optional<double> timeout,
                      std::shared_ptr<ProcessRunner> runner);

    /// "whisperCpp".
    std::string name() const override;

    /// Uses `options.language` and `options.prompt` (when not empty); the model and response
    /// format are ignored. A stop request does not end the program early: the call waits for
    /// it to end or time out. Throws `TranscriptionError::emptyAudio` for an empty buffer,
    /// `networkError` ("temp dir: ...", "wav write: ...") when the files cannot be made, the
    /// runner's `ProcessError` unchanged (missing program, launch failure, time-out),
    /// `ProcessError::nonZeroExit` with the program's standard error when it exits non-zero,
    /// and `decodingError` when "result.json" is missing, not a regular file, larger than
    /// `kMaxResultBytes` or not the expected JSON.
    TranscriptionResult transcribe(const PCMBuffer &audio, const TranscriptionOptions &options,
                                   std::stop_token stop = {}) override;

    /// The result in whisper.cpp's JSON output: the segments' texts joined without separator
    /// and trimmed, and "result"."language" when present. Throws `decodingError`.
    static TranscriptionResult parseWhisperCppJSON(std::string_view data);

    const std::filesystem::path &binaryURL() const { return m_binaryURL; }
    const std::filesystem::path &modelURL() const { return m_modelURL; }
    std::optional<int> threads() const { return m_threads; }
    std::optional<double> timeout() const { return m_timeout; }

private:
    const std::filesystem::path m_binaryURL;
    const std::filesystem::path m_modelURL;
    const std::optional<int> m_threads;
    const std::optional<double> m_timeout;
    const std::shared_ptr<ProcessRunner> m_runner;
};

} // namespace sayvelo
