// The one-operation HTTP interface that cloud engines and downloads send through.
#pragma once

#include <NetKit/NetRequest.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sayvelo {

/// Header fields in the order they are sent. Names compare without regard to letter case.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

/// One HTTP request. Plain value; any thread.
struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    HTTPHeaders headers;
    /// Sent as is; empty means no body.
    std::string body;
    /// The longest time without any byte moving in either direction, connecting included,
    /// before the request fails as timed out.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    /// The longest the whole request may take before it fails as timed out, however steadily
    /// bytes move. Every request whose answer is read whole sets one; none for downloads that
    /// run as long as they keep moving.
    std::optional<std::chrono::milliseconds> deadline;
    /// The most body bytes collected in `HTTPResponse::body`; a longer body fails the request.
    /// Not applied to a body handed to `onBodyPiece`, whose receiver bounds it.
    std::size_t bodyLimit = kDefaultBodyLimit;
    /// When set, the response body is handed over piece by piece as it arrives instead of being
    /// collected in `HTTPResponse::body` (large downloads); returning false aborts the request.
    std::function<bool(std::string_view piece)> onBodyPiece;
    /// When set, told after every piece of the body how many bytes have arrived and how many
    /// the response announced (-1 when it names no length).
    std::function<void(std::int64_t received, std::int64_t expected)> onProgress;

    /// Sets `name` to `value`, replacing every earlier field of that name.
    void setHeader(std::string name, std::string value);
    /// The first value of `name`, if any.
    std::optional<std::string> header(std::string_view name) const;
};

/// One HTTP response, whatever its status. Plain value; any thread.
struct HTTPResponse {
    std::int64_t status = 0;
    /// The header fields of the final response (after redirects).
    HTTPHeaders headers;
    /// The body bytes, unless the request's `onBodyPiece` took them.
    std::string body;
    /// The redirects followed on the way to this response, in order, each with its status and
    /// header fields but no body. A redirect may say more about the target than the target
    /// itself (the model hub names a file's size and checksum on its redirect to the file).
    std::vector<HTTPResponse> redirects;

    /// The first value of `name`, if any.
    std::optional<std::string> header(std::string_view name) const;
};

/// A connection opened ahead of one request by `HTTPClient::preconnect`, handed to that
/// request's `sendPreconnected`. Destroying it unused closes it. Any thread, one at a time; owned
/// by whoever prepares the request.
class HTTPPreconnection {
public:
    virtual ~HTTPPreconnection() = default;
};

/// Performs HTTP requests. Implementations are used from any thread and may run several
/// requests at once.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;

    /// Performs `request` and returns the response whatever its status; checking the status is
    /// the caller's business. Blocks until the response is complete. Throws
    /// `TranscriptionError::networkError` when the transport fails, times out, passes its
    /// deadline or body limit, or `stop` is requested, and
    /// `TranscriptionError::invalidResponse` when the answer is not HTTP.
    virtual HTTPResponse send(const HTTPRequest &request, std::stop_token stop = {}) = 0;

    /// Opens a connection to the server of `url` for one later request to it, so that request
    /// goes out at once. Blocks; never throws: nothing when the client opens none ahead (the
    /// default) or the server cannot be reached now.
    virtual std::unique_ptr<HTTPPreconnection> preconnect(const std::string &url,
                                                          std::stop_token stop = {});

    /// `send`, over `connection` while it still serves; nothing, a connection the server has
    /// closed meanwhile or one to another server is as if none had been given. Results and
    /// failures are those of `send`, and a request that may have reached the server whole is
    /// never sent twice. The default ignores the connection.
    virtual HTTPResponse sendPreconnected(const HTTPRequest &request,
                                          std::unique_ptr<HTTPPreconnection> connection,
                                          std::stop_token stop = {});
};

} // namespace sayvelo
