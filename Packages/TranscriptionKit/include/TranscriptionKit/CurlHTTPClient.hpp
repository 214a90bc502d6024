// The HTTP client of the application, on libcurl.
#pragma once

#include "TranscriptionKit/HTTPClient.hpp"

#include <filesystem>

namespace sayvelo {

/// Sends requests with libcurl: TLS peer and host name verification always on, redirects
/// followed over http and https only, no `Expect: 100-continue`. Any thread; every `send` uses its
/// own connection and several may run at once. Owned by the composition root.
class CurlHTTPClient final : public HTTPClient {
public:
    struct Options {
        /// A PEM file of certificate authorities to trust instead of the system's; empty uses
        /// the system's store.
        std::filesystem::path trustedCertificates;
    };

    CurlHTTPClient();
    explicit CurlHTTPClient(Options options);

    /// See `HTTPClient::send`. A cancelled request fails with the reason "cancelled", one
    /// that hit its time-out with "The request timed out.", others with libcurl's description.
    HTTPResponse send(const HTTPRequest &request, std::stop_token stop = {}) override;

private:
    Options m_options;
};

} // namespace sayvelo
