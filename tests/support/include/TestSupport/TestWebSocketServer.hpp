// A scripted local WebSocket server for tests of WebSocket clients (plain ws or wss).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sayvelo::test {

class TestCertificates;

/// The opening handshake request as the server received it.
struct WebSocketHandshakeRequest {
    /// Path and query, as sent.
    std::string target;
    /// Header names in lower case.
    std::multimap<std::string, std::string> headers;
    /// The host name the client sent for SNI (wss only; empty when none).
    std::string serverName;

    /// The first value of header `name` (any case), or "".
    std::string header(const std::string &name) const;
};

/// One message the server received or sends.
struct WebSocketMessage {
    bool text = true;
    std::string payload;

    friend bool operator==(const WebSocketMessage &, const WebSocketMessage &) = default;
};

/// Something the server does on a connection.
struct ServerAction {
    enum class Kind { SendText, SendBinary, Close, Drop };
    Kind kind = Kind::SendText;
    std::string payload;
    unsigned short closeCode = 1000;

    static ServerAction sendText(std::string text) { return {Kind::SendText, std::move(text)}; }
    static ServerAction sendBinary(std::string bytes)
    {
        return {Kind::SendBinary, std::move(bytes)};
    }
    /// Sends a close frame with `code` and `reason`.
    static ServerAction close(unsigned short code = 1000, std::string reason = {})
    {
        return {Kind::Close, std::move(reason), code};
    }
    /// Drops the TCP connection without a close frame.
    static ServerAction drop() { return {Kind::Drop, {}}; }
};

/// A WebSocket server on 127.0.0.1 at a free port, serving on its own thread from construction
/// until destruction. It records every handshake and message; what it does comes from its
/// options and from `perform`. A request that is not an upgrade gets "426 Upgrade Required".
/// Any thread; serialises internally. Owned by the test.
class TestWebSocketServer {
public:
    struct Options {
        /// When set, serves wss with this server certificate (the object must outlive the server).
        const TestCertificates *tls = nullptr;
        /// When not 0, answers every upgrade request with this HTTP status and `rejectBody`.
        int rejectStatus = 0;
        std::string rejectBody;
        /// Run on every accepted connection.
        std::vector<ServerAction> onConnect;
        /// Run for every message received; runs on the server thread, so keep it short.
        std::function<std::vector<ServerAction>(const WebSocketMessage &)> onMessage;
    };

    TestWebSocketServer();
    explicit TestWebSocketServer(Options options);
    ~TestWebSocketServer();
    TestWebSocketServer(const TestWebSocketServer &) = delete;
    TestWebSocketServer &operator=(const TestWebSocketServer &) = delete;

    int port() const;
    /// "ws://127.0.0.1:<port>" (or "wss://<host>:<port>") followed by `path`.
    std::string url(const std::string &path = "/", const std::string &host = "127.0.0.1") const;

    std::vector<WebSocketHandshakeRequest> handshakes() const;
    /// Every message received, over all connections, in arrival order.
    std::vector<WebSocketMessage> messages() const;
    /// Close codes the clients sent, in arrival order.
    std::vector<unsigned short> clientCloseCodes() const;
    /// Number of connections that have ended (closed, dropped or failed).
    std::size_t endedConnections() const;

    bool waitForHandshakes(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForMessages(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool
    waitForEndedConnections(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    /// Performs `action` on the newest accepted connection.
    void perform(ServerAction action);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sayvelo::test
