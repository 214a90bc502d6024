// The interface of an engine that transcribes a whole recording at once.
#pragma once

#include "TranscriptionKit/TranscriptionOptions.hpp"
#include "TranscriptionKit/TranscriptionResult.hpp"

#include <AudioKit/PCMBuffer.hpp>

#include <memory>
#include <stop_token>
#include <string>

namespace sayvelo {

/// What an engine opened ahead of one transcription (a connection to its service), handed back
/// to `transcribePrepared`. Destroying it unused closes what it holds. Any thread, one at a
/// time; owned by whoever asked for it.
class PreparedTranscription {
public:
    virtual ~PreparedTranscription() = default;
};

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

    /// Opens ahead what the next transcription needs, so that it starts at once when the
    /// recording ends. Blocks (a name lookup, a connect); never throws: nothing when the engine
    /// has nothing to open (the default) or cannot open it now.
    virtual std::unique_ptr<PreparedTranscription> prepare(std::stop_token /*stop*/ = {}) const
    {
        return nullptr;
    }

    /// `transcribe`, using what this engine's `prepare` opened while it still serves; nothing,
    /// a connection closed meanwhile or another engine's preparation is as if none had been
    /// given. Results and failures are those of `transcribe`. The default ignores `prepared`.
    virtual TranscriptionResult transcribePrepared(const PCMBuffer &audio,
                                                   const TranscriptionOptions &options,
                                                   std::unique_ptr<PreparedTranscription> prepared,
                                                   std::stop_token stop = {})
    {
        prepared.reset();
        return transcribe(audio, options, std::move(stop));
    }
};

} // namespace sayvelo
