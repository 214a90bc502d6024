// The HTTP client of the application, on libcurl: every request on a connection of its own.
#pragma once

#include "NetKit/NetPreconnection.hpp"
#include "NetKit/NetRequest.hpp"
#include "NetKit/NetTransfer.hpp"

#include <Core/Clock.hpp>

#include <filesystem>
#include <memory>
#include <stop_token>

namespace sayvelo {

/// Opens HTTP transfers: TLS peer and host name always verified, http and https only, no
/// `Expect: 100-continue`, no content type the caller did not set. Any thread; stateless after
/// construction, several transfers may run at once. Owned by the composition root; the clock
/// measures idle time-outs and outlives the client.
class NetClient {
public:
    struct Options {
        /// A PEM file of certificate authorities to trust instead of the system's; empty uses
        /// the system's store.
        std::filesystem::path trustedCertificates;
    };

    explicit NetClient(Clock &clock, Options options = {});

    /// Sends `request` and blocks until the final answer's head has arrived. Throws `NetError`
    /// when there is no answer, on time-out, or when `stop` is requested; the stop also ends
    /// every later read of the transfer promptly.
    std::unique_ptr<NetTransfer> open(const NetRequest &request, std::stop_token stop = {}) const;

    /// `open` over `connection` while it is still open and leads where the request goes, else
    /// over a connection of its own. When the server drops `connection` as the request goes out,
    /// before the whole request has left and before it sent any byte of an answer, the request
    /// goes once more over a new connection; one that may have reached the server whole, or that
    /// the server answered however briefly, is never sent again.
    std::unique_ptr<NetTransfer> open(const NetRequest &request,
                                      std::unique_ptr<NetPreconnection> connection,
                                      std::stop_token stop = {}) const;

private:
    Clock &m_clock;
    const Options m_options;
};

} // namespace sayvelo
