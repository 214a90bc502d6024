// An in-memory HTTP client that records its requests, for tests of code that sends through one.
#pragma once

#include "TranscriptionKit/HTTPClient.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>
#include <string>
#include <vector>

namespace sayvelo {

/// Answers every request with its handler and keeps a copy of each request. Any thread;
/// serialises internally, but the handler runs outside the lock, so concurrent sends record in
/// the order they take it. Owned by the test; the application never makes one.
class FakeHTTPClient final : public HTTPClient {
public:
    /// Returns the response for a request, or throws the error the send should fail with.
    using Handler = std::function<HTTPResponse(const HTTPRequest &)>;

    explicit FakeHTTPClient(Handler handler);

    /// Records `request`, then returns or throws whatever the handler does.
    HTTPResponse send(const HTTPRequest &request, std::stop_token stop = {}) override;

    /// Records `url` and hands out a connection that only knows it.
    std::unique_ptr<HTTPPreconnection> preconnect(const std::string &url,
                                                  std::stop_token stop = {}) override;
    /// Records the URL of `connection` (of one of this client's), then answers as `send`.
    HTTPResponse sendPreconnected(const HTTPRequest &request,
                                  std::unique_ptr<HTTPPreconnection> connection,
                                  std::stop_token stop = {}) override;

    /// The requests received so far, in arrival order.
    std::vector<HTTPRequest> requests() const;
    /// The URLs connections were opened to, in order.
    std::vector<std::string> preconnects() const;
    /// For each request, the URL of the connection it came with ("" for none).
    std::vector<std::string> connectionsUsed() const;

private:
    const Handler m_handler;
    mutable Mutex m_mutex;
    std::vector<HTTPRequest> m_capturedRequests SAYVELO_GUARDED_BY(m_mutex);
    std::vector<std::string> m_preconnects SAYVELO_GUARDED_BY(m_mutex);
    std::vector<std::string> m_connectionsUsed SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
