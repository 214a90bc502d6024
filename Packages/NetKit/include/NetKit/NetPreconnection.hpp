// A connection to a server opened before the request that will use it.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

namespace sayvelo {

class NetNameLookups;

/// A TCP connection to the server of a URL, opened ahead of one request to that server so the
/// request skips the name lookup and the connect when it is finally sent (over https it still
/// makes its TLS handshake then). `NetClient::open` takes it over only while it is still open
/// and leads where the request goes; otherwise the request connects by itself. Closed when
/// destroyed unused. Any thread, one call at a time; owned by whoever prepares the request.
class NetPreconnection {
public:
    /// Looks up the host of `url` (http or https) through `lookups` and connects to its port,
    /// giving up, lookup included, after `timeout` or when `stop` is requested. Blocks. Nothing
    /// when the URL names no http or https server, when the request would go through a proxy
    /// (`http_proxy`, `https_proxy` or `all_proxy` without a `no_proxy` that exempts the host), or
    /// when the lookup or the connect fails: the request then connects as usual.
    static std::unique_ptr<NetPreconnection> open(const std::string &url,
                                                  std::chrono::milliseconds timeout,
                                                  NetNameLookups &lookups,
                                                  std::stop_token stop = {});
    ~NetPreconnection();
    NetPreconnection(const NetPreconnection &) = delete;
    NetPreconnection &operator=(const NetPreconnection &) = delete;

    /// Whether the server still holds the connection, as far as can be told without sending
    /// anything: one the server closed, reset or wrote to unasked is not (an HTTP server says
    /// nothing before a request but its farewell), nor one idle for two minutes, which a router
    /// on the way may have dropped silently.
    bool isOpen() const;

    /// Makes the connection `age` older.
    void ageForTesting(std::chrono::seconds age);

    struct Socket;

private:
    explicit NetPreconnection(std::unique_ptr<Socket> socket);

    friend class NetClient;
    std::unique_ptr<Socket> m_socket;
};

} // namespace sayvelo
