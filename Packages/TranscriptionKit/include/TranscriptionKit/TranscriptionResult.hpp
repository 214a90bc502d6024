// The outcome of a batch transcription and its JSON form.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A transcript with what the engine reports about it. Plain value; any thread.
struct TranscriptionResult {
    std::string text;
    /// The language the engine reports, when it reports one.
    std::optional<std::string> language;
    /// The audio duration in seconds the provider reports, when it reports one.
    std::optional<double> duration;

    friend bool operator==(const TranscriptionResult &, const TranscriptionResult &) = default;
};

/// Writes "text" always, "language" and "duration" only when present.
void to_json(nlohmann::json &json, const TranscriptionResult &result);
/// Requires a text "text"; a missing or null "language" or "duration" is absent. Throws
/// nlohmann::json::exception when the object does not fit.
void from_json(const nlohmann::json &json, TranscriptionResult &result);

} // namespace sayvelo
