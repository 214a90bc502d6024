// The session machinery both live engines share: one WebSocket connection, its receiving
// thread, the update stream and the bounded wait after finishing.
#pragma once

#include "TranscriptionKit/PercentEncoding.hpp"
#include "TranscriptionKit/StreamingUpdate.hpp"
#include "TranscriptionKit/WebSocketTransport.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace sayvelo {

class UpdateSink;

/// `baseURL` (any trailing "/" dropped) followed by `pathAndQuery`.
std::string streamingEndpoint(std::string_view baseURL, std::string_view pathAndQuery);

/// Runs one live session at a time for a streaming engine. Every call locks only to read or
/// swap its state and never while the connection blocks, so `cancel()` always gets in. Any
/// thread; serialises internally. Owned by the engine; `clock` must outlive it.
class StreamingSession {
public:
    /// Turns one text message of the service into an update, or nothing to ignore it.
    using Parser = std::function<std::optional<StreamingUpdate>(std::string_view)>;

    /// How long `finish()` waits for the service to close before closing the session itself.
    static constexpr std::chrono::seconds kFinishTimeout{10};

    StreamingSession(Clock &clock, WebSocketTransportFactory transportFactory, Parser parser,
                     std::string closingMessage);
    /// Ends a session still held, as `cancel()` does.
    ~StreamingSession();
    StreamingSession(const StreamingSession &) = delete;
    StreamingSession &operator=(const StreamingSession &) = delete;

    /// Throws `invalidResponse("session already open")` while a connection is held, then
    /// `missingAPIKey` when `apiKey` is empty; otherwise connects to `url` with `headers` and
    /// starts receiving, or throws `networkError` and holds nothing when the kernel refuses the
    /// receiving thread. Returns without waiting for the handshake. Every error the session
    /// reports has `apiKey` (and any Bearer or Token credential) removed from its text.
    void open(const std::string &apiKey, const std::string &url, const WebSocketHeaders &headers);
    /// Sends one binary message; `invalidResponse("session not open")` without a connection,
    /// `networkError` when the connection fails it.
    void send(std::string_view pcm16);
    /// Starts the bounded wait for the service to close, then sends the closing message (a
    /// failure is ignored); the connection stays held. Does nothing without a connection.
    void finish();
    /// Closes and drops the connection, waits for the receiving thread, then delivers `closed`
    /// and ends the stream (also when nothing was ever opened). Never fails.
    void cancel();

    std::shared_ptr<Channel<StreamingUpdate>> updates() const;

private:
    Clock &m_clock;
    const WebSocketTransportFactory m_transportFactory;
    const Parser m_parser;
    const std::string m_closingMessage;
    const std::shared_ptr<UpdateSink> m_sink;

    Mutex m_mutex;
    std::shared_ptr<WebSocketTransport> m_transport SAYVELO_GUARDED_BY(m_mutex);
    // The key of the open session, removed from every error text the service sends back.
    std::string m_apiKey SAYVELO_GUARDED_BY(m_mutex);
    std::jthread m_receiver SAYVELO_GUARDED_BY(m_mutex);
    std::optional<Clock::TimerId> m_finishTimer SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
