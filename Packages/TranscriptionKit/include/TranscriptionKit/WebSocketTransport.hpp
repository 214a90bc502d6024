// The connection interface of the streaming engines, and the factory that makes connections.
#pragma once

#include "TranscriptionKit/WebSocketFrame.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// One WebSocket connection. Implementations accept one thread blocked in `receive()` while
/// other threads call `sendData`, `sendText` and `close()`. Any thread.
class WebSocketTransport {
public:
    virtual ~WebSocketTransport() = default;

    /// Sends `bytes` as one binary message; blocks until it is handed to the network. Throws
    /// `WebSocketError`.
    virtual void sendData(std::string_view bytes) = 0;
    /// Sends `text` as one text message; blocks until it is handed to the network. Throws
    /// `WebSocketError`.
    virtual void sendText(std::string_view text) = 0;
    /// Blocks until the next message arrives and returns it. Throws `WebSocketError`:
    /// `ClosedByPeer` once the connection is closed normally (also by `close()` while waiting),
    /// `ConnectionFailed` when it could not be made or broke.
    virtual WebSocketFrame receive() = 0;
    /// Closes the connection (close code 1001, going away) and returns at once; blocked
    /// `receive()` calls fail with `ClosedByPeer`. Never fails; later calls do nothing.
    virtual void close() noexcept = 0;
};

/// HTTP header values keyed by header name, sent with the opening handshake.
using WebSocketHeaders = std::map<std::string, std::string>;

/// Makes the transport for one connection to `url` with `headers`. It must not block or fail:
/// a connection that cannot be made shows up as a failure of the transport's first operation.
/// Called from any thread. The transport is shared (std::shared_ptr) because an engine's
/// receiving thread keeps using it while the engine itself sends and closes.
using WebSocketTransportFactory = std::function<std::shared_ptr<WebSocketTransport>(
    const std::string &url, const WebSocketHeaders &headers)>;

/// The factory the application uses: `BeastWebSocketTransport` trusting the system's
/// certificate authorities.
WebSocketTransportFactory defaultWebSocketTransportFactory();

} // namespace sayvelo
