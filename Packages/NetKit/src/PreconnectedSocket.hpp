// The socket of a connection opened ahead, and how a curl transfer takes it over.
#pragma once

#include "NetKit/NetPreconnection.hpp"

#include <Core/UniqueFd.hpp>

#include <chrono>
#include <string>

#include <curl/curl.h>
#include <sys/socket.h>

namespace sayvelo {

/// An open TCP socket, the address it is connected to and the URL host it was looked up for.
/// Confined to one thread at a time: the preparing one, then the transfer's.
struct NetPreconnection::Socket {
    Socket() = default;
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool isOpen() const;
    /// Whether bytes the server sent over the taken socket wait unread, until `withdrawFrom`:
    /// an answer curl had no chance to read before the transfer failed.
    bool answerArrived() const;

    /// Makes the transfer on `easy` skip the lookup of this socket's host and, when it connects
    /// to this very address while the socket is still open, take the socket instead of opening
    /// one. Must outlive the transfer's connecting; `withdrawFrom` ends that.
    void offerTo(CURL *easy);
    void withdrawFrom(CURL *easy);

    int fd = -1;
    /// The host as written in the URL (an IPv6 literal without its brackets) and the port.
    std::string host;
    long port = 0;
    bool hostIsAddress = false;
    sockaddr_storage peer{};
    /// Set once a transfer took the socket; curl closes it from then on.
    bool taken = false;
    /// A second descriptor of the taken socket, so it outlives curl's own while the head is
    /// awaited.
    UniqueFd watch;
    std::chrono::steady_clock::time_point openedAt;

private:
    static curl_socket_t openSocket(void *self, curlsocktype purpose, curl_sockaddr *address);
    static int socketOptions(void *self, curl_socket_t fd, curlsocktype purpose);
    bool leadsTo(const curl_sockaddr &address) const;

    curl_slist *m_resolve = nullptr;
};

} // namespace sayvelo
