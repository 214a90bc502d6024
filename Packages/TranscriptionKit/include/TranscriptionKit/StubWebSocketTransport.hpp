// An in-memory WebSocket transport that records what is sent and replays scripted messages.
#pragma once

#include "TranscriptionKit/WebSocketTransport.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace sayvelo {

/// Stands in for a connection: incoming messages come from `simulateIncoming`, sends are
/// recorded and never fail (also after a close). Blocked receivers are served oldest first.
/// Any thread; serialises internally, and a blocked `receive()` holds up nothing else. Owned by
/// the test (shared with the engine under test); the application never makes one.
class StubWebSocketTransport final : public WebSocketTransport {
public:
    /// One message sent through the stub; `Kind::Data` for binary, `Kind::Text` for text.
    using Sent = WebSocketFrame;

    StubWebSocketTransport() = default;

    /// Every message sent so far, in order.
    std::vector<Sent> sent() const;
    bool isClosed() const;
    /// How many threads are blocked in `receive()` right now.
    std::size_t waitingReceivers() const;

    /// Hands `frame` to the oldest blocked receiver, or queues it when nobody waits.
    void simulateIncoming(WebSocketFrame frame);
    /// Marks the stub closed and fails every blocked receiver with `ClosedByPeer`, oldest first;
    /// queued frames stay and are still returned.
    void simulateClose();

    void sendData(std::string_view bytes) override;
    void sendText(std::string_view text) override;
    /// Returns the oldest queued frame, else fails with `ClosedByPeer` once closed, else blocks.
    WebSocketFrame receive() override;
    /// Does exactly what `simulateClose()` does.
    void close() noexcept override;

private:
    struct Waiter {
        std::optional<WebSocketFrame> frame;
        bool closed = false;
    };

    mutable Mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<WebSocketFrame> m_pendingFrames SAYVELO_GUARDED_BY(m_mutex);
    std::deque<std::shared_ptr<Waiter>> m_pendingReceivers SAYVELO_GUARDED_BY(m_mutex);
    std::vector<Sent> m_sent SAYVELO_GUARDED_BY(m_mutex);
    bool m_isClosed SAYVELO_GUARDED_BY(m_mutex) = false;
};

} // namespace sayvelo
