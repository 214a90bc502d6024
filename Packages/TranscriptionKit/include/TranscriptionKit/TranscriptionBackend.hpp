// The interface of an engine that transcribes a whole recording at once.
#pragma once

#include "TranscriptionKit/TranscriptionOptions.hpp"
#include "TranscriptionKit/TranscriptionResult.hpp"

#include <AudioKit/PCMBuffer.hpp>

#include <stop_token>
#include <string>

namespace sayvelo {

/// A batch speech-to-text engine (cloud upload, on-device, whisper.cpp). Implementations say
/// whether they are plain values or serialise internally; callers treat them alike.
class TranscriptionBackend {
public:
    virtual ~TranscriptionBackend() = default;

    /// A short fixed identifier of the engine instance ("openai", "groq", "whisperCpp").
    virtual std::string name() const = 0;

    /// Transcribes one whole recording (mono float samples at 16 kHz); blocks, possibly for many
    /// seconds, so never call it on the main thread. Throws `TranscriptionError`: `emptyAudio`
    /// when `audio` holds no samples, otherwise as the engine documents. A requested `stop`
    /// makes the call give up early with `TranscriptionError::networkError`.
    virtual TranscriptionResult transcribe(const PCMBuffer &audio,
                                           const TranscriptionOptions &options,
                                           std::stop_token stop = {}) = 0;
};

} // namespace sayvelo
