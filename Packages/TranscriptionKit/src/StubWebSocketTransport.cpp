// The in-memory transport. Each blocked receiver waits on a slot of its own, so a frame goes to
// the oldest one rather than to whichever thread the condition variable wakes first.
#include "TranscriptionKit/StubWebSocketTransport.hpp"

#include "TranscriptionKit/WebSocketError.hpp"

namespace sayvelo {

// Plays a WebSocket connection in memory: what is sent is recorded for sent(), and what
// simulateIncoming() supplies comes out of receive(). A frame is queued only when no receiver is
// waiting; otherwise it goes straight into a receiver's slot. One mutex guards the state, and one
// condition variable wakes the waiting threads.
std::vector<StubWebSocketTransport::Sent> StubWebSocketTransport::sent() const
{
    MutexLock lock(m_mutex);
    return m_sent;
}

bool StubWebSocketTransport::isClosed() const
{
    MutexLock lock(m_mutex);
    return m_isClosed;
}

std::size_t StubWebSocketTransport::waitingReceivers() const
{
    MutexLock lock(m_mutex);
    return m_pendingReceivers.size();
}

void StubWebSocketTransport::simulateIncoming(WebSocketFrame frame)
{
    {
        MutexLock lock(m_mutex);
        if (m_pendingReceivers.empty()) {
            m_pendingFrames.push_back(std::move(frame));
            return;
        }
        m_pendingReceivers.front()->frame = std::move(frame);
        m_pendingReceivers.pop_front();
    }
    // The waiters share this condition variable, so waking just one could pick a thread whose slot
    // is still empty and leave the right one asleep.
    m_changed.notify_all();
}

void StubWebSocketTransport::simulateClose()
{
    {
        MutexLock lock(m_mutex);
        m_isClosed = true;
        // A receiver already handed a frame has left this list, so a close that follows does not
        // mark its slot.
        for (const auto &waiter : m_pendingReceivers) {
            waiter->closed = true;
        }
        m_pendingReceivers.clear();
    }
    m_changed.notify_all();
}

void StubWebSocketTransport::sendData(std::string_view bytes)
{
    MutexLock lock(m_mutex);
    m_sent.push_back(WebSocketFrame::data(std::string(bytes)));
}

void StubWebSocketTransport::sendText(std::string_view text)
{
    MutexLock lock(m_mutex);
    m_sent.push_back(WebSocketFrame::text(std::string(text)));
}

WebSocketFrame StubWebSocketTransport::receive()
{
    MutexLock lock(m_mutex);
    // Queued frames come before the closed check, so a close does not discard them: with two
    // queued, the third call throws.
    if (!m_pendingFrames.empty()) {
        WebSocketFrame frame = std::move(m_pendingFrames.front());
        m_pendingFrames.pop_front();
        return frame;
    }
    if (m_isClosed) {
        throw WebSocketError::closedByPeer();
    }
    // Shared with the list, so the slot survives being popped there before this thread wakes and
    // reads it.
    auto waiter = std::make_shared<Waiter>();
    m_pendingReceivers.push_back(waiter);
    m_changed.wait(lock, [&]() SAYVELO_REQUIRES(m_mutex) {
        return waiter->frame.has_value() || waiter->closed;
    });
    if (waiter->frame) {
        return std::move(*waiter->frame);
    }
    throw WebSocketError::closedByPeer();
}

void StubWebSocketTransport::close() noexcept
{
    simulateClose();
}

} // namespace sayvelo
