// A TCP peer that answers one request with fixed bytes.
#include "TestSupport/RawReplyServer.hpp"

#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo::test {

// Listens on a loopback port and serves a single connection from a background thread: it reads up
// to the blank line that ends the request headers, sends the stored reply byte for byte and
// closes. The socket is already listening when the thread starts, so a client may connect as soon
// as the constructor returns. The destructor joins the thread before closing the listener the
// thread uses.
RawReplyServer::RawReplyServer(std::string reply)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind() picks a free one and getsockname() writes the real
    // number back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("RawReplyServer: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, reply = std::move(reply)] {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        std::string request;
        char buffer[4096];
        // Searches everything received so far, because the blank line can be split across two
        // reads.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // send() may accept part of the data: if 4 of 10 bytes go out, the next round sends the
        // other 6.
        for (std::string_view rest = reply; !rest.empty();) {
            const ssize_t sent = ::send(peer, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::close(peer);
    });
}

RawReplyServer::~RawReplyServer()
{
    // Wakes an accept() still waiting for a client that never came.
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string RawReplyServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace sayvelo::test
