// The application's WebSocket connection, on Boost.Beast over OpenSSL.
#pragma once

#include "TranscriptionKit/WebSocketTransport.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace sayvelo {

namespace detail {
class BeastConnection;
} // namespace detail

/// One ws:// or wss:// connection. The opening handshake starts in the constructor on the
/// connection's own network thread, so construction never blocks or fails: a connection that
/// cannot be made fails the next send or receive. wss verifies the server's certificate chain
/// and host name and sends the host name for SNI. One write is on the wire at a time; further
/// sends queue behind it in call order. Any thread: one thread may block in `receive()` while
/// others send and close. Owned by a streaming engine (shared with its receiving thread);
/// destroying it drops the connection, after giving a close frame already sent up to a second
/// to be answered.
class BeastWebSocketTransport final : public WebSocketTransport {
public:
    struct Options {
        /// A PEM file of certificate authorities to trust instead of the system's; empty uses
        /// the system's store.
        std::filesystem::path trustedCertificates;
        /// How long connecting, the TLS handshake and the WebSocket upgrade may take together.
        std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(60);
    };

    BeastWebSocketTransport(const std::string &url, const WebSocketHeaders &headers);
    BeastWebSocketTransport(const std::string &url, const WebSocketHeaders &headers,
                            Options options);
    ~BeastWebSocketTransport() override;
    BeastWebSocketTransport(const BeastWebSocketTransport &) = delete;
    BeastWebSocketTransport &operator=(const BeastWebSocketTransport &) = delete;

    /// Waits for the handshake, then sends. Throws `WebSocketError::sendFailed` with the
    /// failure's description when the connection could not be made, broke or was closed.
    void sendData(std::string_view bytes) override;
    void sendText(std::string_view text) override;
    /// Waits for the handshake and the next message. A normal close by the server (code 1000,
    /// or no code) and a local `close()` end as `ClosedByPeer`; a refused handshake, a close
    /// with any other code, and a broken connection end as `ConnectionFailed` with a
    /// description (a close code and the server's reason are part of it).
    WebSocketFrame receive() override;
    void close() noexcept override;

private:
    std::unique_ptr<detail::BeastConnection> m_connection;
};

} // namespace sayvelo
