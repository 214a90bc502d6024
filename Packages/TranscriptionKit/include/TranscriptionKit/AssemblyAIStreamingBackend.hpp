// Live transcription over AssemblyAI's version-3 streaming WebSocket.
#pragma once

#include "TranscriptionKit/StreamingTranscriber.hpp"
#include "TranscriptionKit/WebSocketTransport.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

class Clock;
class StreamingSession;

/// Streams 16-bit PCM to AssemblyAI and turns its "Turn" messages into updates: a turn in
/// progress as `partial`, a finished turn as `final`, an "Error" message as `error`.
/// `finish()` sends {"type":"Terminate"}; otherwise it behaves exactly like
/// `DeepgramStreamingBackend`. Any thread; serialises internally. Owned by the dictation
/// pipeline, one per dictation; `clock` must outlive it.
class AssemblyAIStreamingBackend final : public StreamingTranscriber {
public:
    static constexpr std::string_view defaultBaseURL = "wss://streaming.assemblyai.com";

    AssemblyAIStreamingBackend(
        std::string apiKey, Clock &clock,
        WebSocketTransportFactory transportFactory = defaultWebSocketTransportFactory(),
        std::string baseURL = std::string(defaultBaseURL));
    ~AssemblyAIStreamingBackend() override;

    std::string name() const override { return "assemblyai"; }

    /// As `DeepgramStreamingBackend::open`, but the language is ignored and the header is
    /// "Authorization: <key>" with no prefix.
    void open(std::optional<std::string> language) override;
    void send(std::string_view pcm16) override;
    void finish() override;
    void cancel() override;
    std::shared_ptr<Channel<StreamingUpdate>> updates() const override;

    /// "<baseURL>/v3/ws?sample_rate=16000&encoding=pcm_s16le".
    static std::string makeURL(std::string_view baseURL = defaultBaseURL);
    /// The update one text message of the service stands for, or nothing for messages to ignore.
    static std::optional<StreamingUpdate> parseUpdate(std::string_view jsonText);

private:
    const std::string m_apiKey;
    const std::string m_baseURL;
    std::unique_ptr<StreamingSession> m_session;
};

} // namespace sayvelo
