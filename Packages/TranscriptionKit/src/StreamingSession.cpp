// One live session: the receive loop on its own thread, the once-only end of the update stream,
// and the mended endings (an error close is reported as an error; a silent service is closed
// after the finish time-out).
#include "StreamingSession.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"
#include "TranscriptionKit/WebSocketError.hpp"

#include <Core/SecretScrub.hpp>

#include <atomic>
#include <system_error>

namespace sayvelo {

/// The producing end of the update stream, shared by the session and its receiving thread.
/// Guarantees that `closed` is delivered once and last, and at most one connection error per
/// session. Any thread; serialises internally.
class UpdateSink {
public:
    UpdateSink()
        : m_channel(std::make_shared<Channel<StreamingUpdate>>(BufferingPolicy::unbounded()))
    {
    }

    const std::shared_ptr<Channel<StreamingUpdate>> &channel() const { return m_channel; }

    void deliver(StreamingUpdate update)
    {
        MutexLock lock(m_mutex);
        if (m_closed) {
            return;
        }
        if (update.kind() == StreamingUpdate::Kind::Error) {
            m_errorDelivered = true;
        }
        m_channel->send(std::move(update));
    }

    /// Reports a broken connection, unless the service already reported an error itself.
    void deliverConnectionFailure(TranscriptionError error)
    {
        MutexLock lock(m_mutex);
        if (m_closed || m_errorDelivered) {
            return;
        }
        m_errorDelivered = true;
        m_channel->send(StreamingUpdate::error(std::move(error)));
    }

    void closeOnce()
    {
        MutexLock lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_closed = true;
        m_channel->send(StreamingUpdate::closed());
        m_channel->close();
    }

    /// We closed the connection ourselves, so its failure is no error to report.
    void markLocalClose() { m_localClose = true; }
    bool localClose() const { return m_localClose; }

private:
    const std::shared_ptr<Channel<StreamingUpdate>> m_channel;
    std::atomic<bool> m_localClose = false;
    Mutex m_mutex;
    bool m_closed SAYVELO_GUARDED_BY(m_mutex) = false;
    bool m_errorDelivered SAYVELO_GUARDED_BY(m_mutex) = false;
};

namespace {

// A close reason or a handshake refusal comes from the service and may echo our credentials.
std::string describe(const WebSocketError &error, std::string_view apiKey)
{
    return withoutSecrets(error.reason().empty() ? std::string(error.what()) : error.reason(),
                          {apiKey});
}

// The service's own error messages may quote the request's Authorization header.
StreamingUpdate scrubbed(StreamingUpdate update, std::string_view apiKey)
{
    if (update.kind() != StreamingUpdate::Kind::Error) {
        return update;
    }
    const TranscriptionError &error = update.error();
    switch (error.kind()) {
    case TranscriptionError::Kind::InvalidResponse:
        return StreamingUpdate::error(
            TranscriptionError::invalidResponse(withoutSecrets(error.reason(), {apiKey})));
    case TranscriptionError::Kind::HttpError:
        return StreamingUpdate::error(
            TranscriptionError::httpError(error.status(), withoutSecrets(error.body(), {apiKey})));
    case TranscriptionError::Kind::NetworkError:
        return StreamingUpdate::error(
            TranscriptionError::networkError(withoutSecrets(error.reason(), {apiKey})));
    case TranscriptionError::Kind::DecodingError:
        return StreamingUpdate::error(
            TranscriptionError::decodingError(withoutSecrets(error.reason(), {apiKey})));
    case TranscriptionError::Kind::MissingAPIKey:
    case TranscriptionError::Kind::EmptyAudio:
        return update;
    }
    SAYVELO_UNREACHABLE("unknown transcription error");
}

void runReceiveLoop(std::stop_token stop, std::shared_ptr<WebSocketTransport> transport,
                    std::shared_ptr<UpdateSink> sink, StreamingSession::Parser parser,
                    std::string apiKey)
{
    while (!stop.stop_requested()) {
        WebSocketFrame frame;
        try {
            frame = transport->receive();
        } catch (const WebSocketError &error) {
            // A refused handshake, a close with an error code or a broken network must not look
            // like a session that ended normally.
            if (error.kind() != WebSocketError::Kind::ClosedByPeer && !sink->localClose()) {
                sink->deliverConnectionFailure(
                    TranscriptionError::networkError(describe(error, apiKey)));
            }
            break;
        } catch (const std::exception &error) {
            if (!sink->localClose()) {
                sink->deliverConnectionFailure(
                    TranscriptionError::networkError(withoutSecrets(error.what(), {apiKey})));
            }
            break;
        }
        if (frame.kind == WebSocketFrame::Kind::Text) {
            if (auto update = parser(frame.payload)) {
                sink->deliver(scrubbed(std::move(*update), apiKey));
            }
        }
    }
    sink->closeOnce();
}

} // namespace

std::string streamingEndpoint(std::string_view baseURL, std::string_view pathAndQuery)
{
    while (baseURL.ends_with('/')) {
        baseURL.remove_suffix(1);
    }
    return std::string(baseURL) + std::string(pathAndQuery);
}

StreamingSession::StreamingSession(Clock &clock, WebSocketTransportFactory transportFactory,
                                   Parser parser, std::string closingMessage)
    : m_clock(clock), m_transportFactory(std::move(transportFactory)), m_parser(std::move(parser)),
      m_closingMessage(std::move(closingMessage)), m_sink(std::make_shared<UpdateSink>())
{
}

StreamingSession::~StreamingSession()
{
    cancel();
}

void StreamingSession::open(const std::string &apiKey, const std::string &url,
                            const WebSocketHeaders &headers)
{
    // Declared before the lock, so a transport given up on is closed down without holding it.
    std::shared_ptr<WebSocketTransport> transport;
    MutexLock lock(m_mutex);
    if (m_transport) {
        throw TranscriptionError::invalidResponse("session already open");
    }
    if (apiKey.empty()) {
        throw TranscriptionError::missingAPIKey();
    }
    // The factory only starts the handshake, so holding the lock here blocks nobody for long.
    transport = m_transportFactory(url, headers);
    try {
        m_receiver = std::jthread(runReceiveLoop, transport, m_sink, m_parser, apiKey);
    } catch (const std::system_error &error) {
        // Nothing would ever read the service's answers: the session is not opened at all.
        transport->close();
        throw TranscriptionError::networkError(std::string("could not start the session: ") +
                                               error.what());
    }
    m_transport = std::move(transport);
    m_apiKey = apiKey;
}

void StreamingSession::send(std::string_view pcm16)
{
    std::shared_ptr<WebSocketTransport> transport;
    std::string apiKey;
    {
        MutexLock lock(m_mutex);
        transport = m_transport;
        apiKey = m_apiKey;
    }
    if (!transport) {
        throw TranscriptionError::invalidResponse("session not open");
    }
    try {
        transport->sendData(pcm16);
    } catch (const WebSocketError &error) {
        throw TranscriptionError::networkError(describe(error, apiKey));
    }
}

void StreamingSession::finish()
{
    std::shared_ptr<WebSocketTransport> transport;
    {
        MutexLock lock(m_mutex);
        transport = m_transport;
    }
    if (!transport) {
        return;
    }
    {
        // A service that never closes would leave the dictation waiting for ever. The wait
        // starts before the closing message goes out: on a dead connection that send can
        // itself hang behind audio the peer never read, and only the close breaks it.
        MutexLock lock(m_mutex);
        if (m_transport == transport && !m_finishTimer) {
            m_finishTimer = m_clock.schedule(
                kFinishTimeout,
                [sink = m_sink, weak = std::weak_ptr<WebSocketTransport>(transport)] {
                    if (const auto held = weak.lock()) {
                        sink->markLocalClose();
                        held->close();
                    }
                });
        }
    }
    try {
        transport->sendText(m_closingMessage);
    } catch (const WebSocketError &) {
        // The receive loop still ends when the connection does.
    }
}

void StreamingSession::cancel()
{
    std::shared_ptr<WebSocketTransport> transport;
    std::jthread receiver;
    {
        MutexLock lock(m_mutex);
        transport = std::move(m_transport);
        m_transport.reset();
        receiver = std::move(m_receiver);
        if (m_finishTimer) {
            m_clock.cancel(*m_finishTimer);
            m_finishTimer.reset();
        }
    }
    if (receiver.joinable()) {
        receiver.request_stop();
    }
    if (transport) {
        m_sink->markLocalClose();
        transport->close();
    }
    if (receiver.joinable()) {
        receiver.join();
    }
    m_sink->closeOnce();
}

std::shared_ptr<Channel<StreamingUpdate>> StreamingSession::updates() const
{
    return m_sink->channel();
}

} // namespace sayvelo
