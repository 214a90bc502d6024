// The streaming HTTP client of the reasoning layer.
#pragma once

#include "ReasoningKit/HttpRequest.hpp"
#include "ReasoningKit/HttpResponseStream.hpp"

#include <Core/Clock.hpp>
#include <NetKit/NetClient.hpp>

#include <memory>
#include <stop_token>

namespace sayvelo {

/// Sends requests and hands back their responses as streams, through `NetClient`. Each request
/// has a connection of its own, closed when its response stream goes. Any thread; stateless
/// after construction; outlives the streams it opens. Shared by every client of the reasoning
/// layer.
class HttpSession {
public:
    /// Measures idle time-outs on `clock`, which outlives the session and its streams.
    explicit HttpSession(Clock &clock);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    /// Sends `request` and blocks until the final response's status and headers have arrived.
    /// Redirects are not followed. Throws `HttpError` when there is no answer, on time-out, or
    /// when `stop` is requested; the stop also ends every later read of the response promptly.
    std::unique_ptr<HttpResponseStream> open(const HttpRequest &request,
                                             std::stop_token stop = {}) const;

private:
    const NetClient m_client;
};

} // namespace sayvelo
