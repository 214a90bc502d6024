// One event of a live transcription session.
#pragma once

#include "TranscriptionKit/TranscriptionError.hpp"

#include <optional>
#include <string>

namespace sayvelo {

/// Partial text, final text, an error or the end of a session. Plain value; any thread.
class StreamingUpdate {
public:
    enum class Kind {
        /// The provisional text of the utterance in progress; a later update may replace it.
        Partial,
        /// The settled text of a finished utterance; later updates do not repeat it.
        Final,
        /// The session reports a failure.
        Error,
        /// The session has ended; no further update follows.
        Closed,
    };

    static StreamingUpdate partial(std::string text);
    static StreamingUpdate final(std::string text);
    static StreamingUpdate error(TranscriptionError error);
    static StreamingUpdate closed();

    Kind kind() const { return m_kind; }
    /// The text of `Partial` and `Final`; empty otherwise.
    const std::string &text() const { return m_text; }
    /// The error of an `Error` update; asserts on any other kind.
    const TranscriptionError &error() const;

    /// Same case and equal payload.
    friend bool operator==(const StreamingUpdate &, const StreamingUpdate &) = default;

private:
    StreamingUpdate(Kind kind, std::string text, std::optional<TranscriptionError> error);

    Kind m_kind;
    std::string m_text;
    std::optional<TranscriptionError> m_error;
};

} // namespace sayvelo
