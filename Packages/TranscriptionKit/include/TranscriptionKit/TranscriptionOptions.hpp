// What a transcription engine is asked for: model, language hint, prompt and response format.
#pragma once

#include <optional>
#include <string>

namespace sayvelo {

/// Options passed to an engine; each engine honours the fields it knows. Plain value; any thread.
struct TranscriptionOptions {
    /// The provider's model identifier. Equal to `defaultOptions().model` it also means "the
    /// engine's own default model".
    std::string model;
    /// A language hint; none lets the engine decide.
    std::optional<std::string> language;
    /// A recognition prompt that biases the vocabulary (the dictionary prompt).
    std::optional<std::string> prompt;
    /// The response format requested from a cloud provider.
    std::string responseFormat;

    /// Model "whisper-1", no language, no prompt, response format "json".
    static TranscriptionOptions defaultOptions()
    {
        return TranscriptionOptions{"whisper-1", std::nullopt, std::nullopt, "json"};
    }

    friend bool operator==(const TranscriptionOptions &, const TranscriptionOptions &) = default;
};

} // namespace sayvelo
