// The failures of a WebSocket transport.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// Thrown by `WebSocketTransport` operations. It has no user-facing text: the streaming engines
/// turn it into a `TranscriptionError`. Plain value; any thread.
class WebSocketError : public std::exception {
public:
    enum class Kind {
        /// The connection could not be made or broke; `reason()` says how.
        ConnectionFailed,
        /// A message could not be sent; `reason()` says why.
        SendFailed,
        /// The connection was closed normally, by the peer or by our own `close()`.
        ClosedByPeer,
        /// A message that is neither binary nor text.
        UnsupportedFrame,
    };

    static WebSocketError connectionFailed(std::string reason);
    static WebSocketError sendFailed(std::string reason);
    static WebSocketError closedByPeer();
    static WebSocketError unsupportedFrame();

    Kind kind() const { return m_kind; }
    /// The description of the underlying failure; empty for the cases without one.
    const std::string &reason() const { return m_reason; }
    const char *what() const noexcept override;

    friend bool operator==(const WebSocketError &a, const WebSocketError &b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason;
    }

private:
    WebSocketError(Kind kind, std::string reason);

    Kind m_kind;
    std::string m_reason;
    std::string m_what;
};

} // namespace sayvelo
