// One message received over a WebSocket connection.
#pragma once

#include <string>
#include <utility>

namespace sayvelo {

/// A binary (`Kind::Data`) or text message and its payload; binary payloads are raw bytes in the
/// string. Plain value; any thread.
struct WebSocketFrame {
    enum class Kind { Data, Text };

    Kind kind = Kind::Data;
    std::string payload;

    static WebSocketFrame data(std::string bytes) { return {Kind::Data, std::move(bytes)}; }
    static WebSocketFrame text(std::string text) { return {Kind::Text, std::move(text)}; }

    friend bool operator==(const WebSocketFrame &, const WebSocketFrame &) = default;
};

} // namespace sayvelo
