// The HTTP client of the application, a face of the network layer's client.
#pragma once

#include "TranscriptionKit/HTTPClient.hpp"

#include <Core/Clock.hpp>
#include <NetKit/NetClient.hpp>
#include <NetKit/NetNameLookups.hpp>

#include <filesystem>
#include <memory>

namespace sayvelo {

/// Sends requests through `NetClient`: TLS peer and host name verification always on,
/// redirects followed over http and https only (each hop's status and header fields kept), no
/// `Expect: 100-continue`. Any thread; every `send` uses its own connection (one opened ahead by
/// `preconnect`, or a new one) and several may run at once. Owned by the composition root.
class CurlHTTPClient final : public HTTPClient {
public:
    using Options = NetClient::Options;

    /// Measures idle time-outs on `clock`, which outlives the client.
    explicit CurlHTTPClient(Clock &clock, Options options = {});
    ~CurlHTTPClient() override;

    /// See `HTTPClient::send`. A cancelled request fails with the reason "cancelled", one
    /// that hit its time-out with "The request timed out.", others with libcurl's description.
    HTTPResponse send(const HTTPRequest &request, std::stop_token stop = {}) override;

    /// A TCP connection to the server of `url`, given up on after ten seconds or at `stop`, its
    /// name lookup included (a request over https still makes its TLS handshake when it is
    /// sent). None when the request would go through a proxy.
    std::unique_ptr<HTTPPreconnection> preconnect(const std::string &url,
                                                  std::stop_token stop = {}) override;
    HTTPResponse sendPreconnected(const HTTPRequest &request,
                                  std::unique_ptr<HTTPPreconnection> connection,
                                  std::stop_token stop = {}) override;

private:
    const NetClient m_client;
    NetNameLookups m_lookups;
};

} // namespace sayvelo
