// A TCP peer on 127.0.0.1 that answers one request with fixed bytes and hangs up.
#pragma once

#include <string>
#include <thread>

namespace sayvelo::test {

/// Listens on 127.0.0.1 at a free port, reads the first request's head, writes `reply` as it
/// stands (something other than HTTP, or a response whose body ends with the connection) and
/// closes the connection. Any thread. Owned by the test.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply);
    ~RawReplyServer();
    RawReplyServer(const RawReplyServer &) = delete;
    RawReplyServer &operator=(const RawReplyServer &) = delete;

    /// "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string &path = "/") const;

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace sayvelo::test
