// One HTTP request of the reasoning layer's streaming HTTP client.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo {

/// One HTTP request. Plain value.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    /// Sent as is when not empty.
    std::string body;
    /// The longest the exchange may go without progress (connecting, sending, or the next bytes
    /// of the response); a stream that keeps delivering never times out.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

} // namespace sayvelo
