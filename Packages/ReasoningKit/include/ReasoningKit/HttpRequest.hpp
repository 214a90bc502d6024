// One HTTP request of the reasoning layer's streaming HTTP client.
#pragma once

#include <NetKit/NetRequest.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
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
    /// The longest the whole exchange may take; none for a streamed answer, which runs as long
    /// as it keeps delivering.
    std::optional<std::chrono::milliseconds> deadline;
    /// The longest body line a read collects before it fails.
    std::size_t bodyLimit = kDefaultBodyLimit;
};

} // namespace sayvelo
