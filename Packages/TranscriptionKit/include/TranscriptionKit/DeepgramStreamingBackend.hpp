// Live transcription over Deepgram's live-listen WebSocket.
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

/// Streams 16-bit PCM to Deepgram and turns its results into updates: interim text as
/// `partial`, settled text as `final`, an "Error" message as `error`. `finish()` sends
/// {"type":"CloseStream"}; when the service has not closed 10 s later the session closes itself.
/// A connection that is refused or closed with an error code delivers an `error` before
/// `closed`. `updates()` is unbounded and ends with exactly one `closed`. Any thread;
/// serialises internally, never holding its lock while the network blocks. Owned by the
/// dictation pipeline, one per dictation; `clock` must outlive it.
class DeepgramStreamingBackend final : public StreamingTranscriber {
public:
    static constexpr std::string_view defaultBaseURL = "wss://api.deepgram.com";

    DeepgramStreamingBackend(
        std::string apiKey, std::string model, Clock &clock,
        WebSocketTransportFactory transportFactory = defaultWebSocketTransportFactory(),
        std::string baseURL = std::string(defaultBaseURL));
    ~DeepgramStreamingBackend() override;

    std::string name() const override { return "deepgram"; }
    const std::string &model() const { return m_model; }

    /// Throws `invalidResponse("session already open")` while a session is held, then
    /// `missingAPIKey` for an empty key. Sends the header "Authorization: Token <key>" and
    /// returns without waiting for the handshake.
    void open(std::optional<std::string> language) override;
    /// Throws `invalidResponse("session not open")` without a session, `networkError` when the
    /// connection fails the send.
    void send(std::string_view pcm16) override;
    /// Never fails; does nothing without a session.
    void finish() override;
    void cancel() override;
    std::shared_ptr<Channel<StreamingUpdate>> updates() const override;

    /// "<baseURL>/v1/listen?model=...&encoding=linear16&sample_rate=16000&channels=1&
    /// interim_results=true&punctuate=true&smart_format=true", then "&language=..." when a
    /// language is given and not empty; values percent-encoded.
    static std::string makeURL(const std::optional<std::string> &language, const std::string &model,
                               std::string_view baseURL = defaultBaseURL);
    /// The update one text message of the service stands for, or nothing for messages to ignore
    /// (undecodable, no text, metadata).
    static std::optional<StreamingUpdate> parseUpdate(std::string_view jsonText);

private:
    const std::string m_apiKey;
    const std::string m_model;
    const std::string m_baseURL;
    std::unique_ptr<StreamingSession> m_session;
};

} // namespace sayvelo
