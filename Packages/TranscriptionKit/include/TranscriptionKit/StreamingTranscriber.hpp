// The interface of an engine that transcribes live audio as it arrives.
#pragma once

#include "TranscriptionKit/StreamingUpdate.hpp"

#include <Core/Channel.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A live speech-to-text engine (Deepgram, AssemblyAI). One instance serves one session: open,
/// send chunks while reading `updates()`, then finish or cancel. The blocking calls belong on a
/// worker thread; implementations serialise internally.
class StreamingTranscriber {
public:
    virtual ~StreamingTranscriber() = default;

    /// A short fixed identifier of the engine.
    virtual std::string name() const = 0;

    /// Connects and starts the session; `language` is a hint, none lets the engine decide.
    /// Throws `TranscriptionError` (or the transport's own error where the engine says so).
    virtual void open(std::optional<std::string> language) = 0;

    /// Sends one chunk of 16-bit signed little-endian mono samples at 16 kHz (the recorder
    /// delivers 3,200-byte chunks of 100 ms). Throws like `open`.
    virtual void send(std::string_view pcm16) = 0;

    /// No more audio follows; outstanding final texts still arrive on `updates()`, then the
    /// session ends. Throws like `open`.
    virtual void finish() = 0;

    /// Abandons the session at once; never fails.
    virtual void cancel() = 0;

    /// The session's updates, one stream per instance, available before `open`. Shared so a
    /// reader may outlive the engine; each engine documents its buffering and when it closes.
    virtual std::shared_ptr<Channel<StreamingUpdate>> updates() const = 0;
};

} // namespace sayvelo
