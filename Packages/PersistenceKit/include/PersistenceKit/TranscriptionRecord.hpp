// One finished dictation as it is stored.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "transcriptions". Dates keep whole milliseconds in the database.
/// Plain value; any thread.
struct TranscriptionRecord {
    /// Lower-case UUID text; the primary key.
    std::string id;
    /// When the dictation finished.
    Instant timestamp;
    /// The final text, after clean-up if any.
    std::string text;
    /// The raw transcript, present only when it differs from `text`.
    std::optional<std::string> originalText;
    /// Length of the recording in seconds.
    double durationSeconds = 0;
    /// Name of the transcription engine that produced it.
    std::string backend;
    /// Language reported by the engine.
    std::optional<std::string> language;
    /// An error text stored with the record.
    std::optional<std::string> error;

    friend bool operator==(const TranscriptionRecord &, const TranscriptionRecord &) = default;
};

} // namespace sayvelo
