// Opening a TCP connection ahead of its request, and handing it to curl when the request goes.
#include "NetKit/NetPreconnection.hpp"

#include "NetExchange.hpp"
#include "NetKit/NetNameLookups.hpp"
#include "PreconnectedSocket.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace sayvelo {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest one wait for the connect lasts, so a stop request is noticed promptly.
constexpr auto kConnectSlice = std::chrono::milliseconds(50);
// A connection idle for longer may have been dropped on the way without a word (a router's
// idle time-out), and a request sent into it would wait for its time-out: curl keeps no idle
// connection longer either.
constexpr auto kLongestIdle = std::chrono::seconds(118);

struct ParsedURL {
    std::string scheme;
    std::string host;
    long port = 0;
};

std::optional<ParsedURL> parseURL(const std::string &url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
        char *text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
            return std::nullopt;
        }
        std::string value(text);
        curl_free(text);
        return value;
    };
    const auto scheme = part(CURLUPART_SCHEME, 0);
    const auto host = part(CURLUPART_HOST, 0);
    const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty() || !port) {
        return std::nullopt;
    }
    ParsedURL result;
    result.scheme = *scheme;
    result.host = *host;
    if (result.host.size() > 2 && result.host.front() == '[' && result.host.back() == ']') {
        result.host = result.host.substr(1, result.host.size() - 2);
    }
    result.port = std::strtol(port->c_str(), nullptr, 10);
    if (result.port <= 0 || result.port > 65535) {
        return std::nullopt;
    }
    return result;
}

bool isNumericAddress(const std::string &host)
{
    std::array<unsigned char, sizeof(in6_addr)> scratch{};
    return inet_pton(AF_INET, host.c_str(), scratch.data()) == 1 ||
           inet_pton(AF_INET6, host.c_str(), scratch.data()) == 1;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether `list` (the names of no_proxy, split by commas or blanks) exempts `host` from the proxy
// for libcurl beyond doubt: "*" alone exempts every host; a name exempts itself and the names
// under it, a leading or trailing dot aside; an address only itself, written alike. Forms libcurl
// may read otherwise (address ranges, other spellings) exempt nothing here.
bool exemptFromProxy(std::string_view list, std::string_view host)
{
    if (list == "*") {
        return true;
    }
    const bool address = isNumericAddress(std::string(host));
    if (!address && host.ends_with('.')) {
        host.remove_suffix(1);
    }
    std::size_t next = 0;
    while (next < list.size()) {
        const auto end = std::min(list.find_first_of(", \t", next), list.size());
        std::string_view name = list.substr(next, end - next);
        next = end + 1;
        if (address) {
            if (sameLetters(name, host)) {
                return true;
            }
            continue;
        }
        if (name.ends_with('.')) {
            name.remove_suffix(1);
        }
        if (name.starts_with('.')) {
            name.remove_prefix(1);
        }
        if (name.empty() || name.size() > host.size()) {
            continue;
        }
        const std::size_t under = host.size() - name.size();
        if (sameLetters(name, host.substr(under)) && (under == 0 || host[under - 1] == '.')) {
            return true;
        }
    }
    return false;
}

// Whether libcurl may send a request for `url` through a proxy. It takes one from the
// environment (`<scheme>_proxy`, `all_proxy`) unless `no_proxy` exempts the host, and never from
// anywhere else here: no transfer of ours names a proxy itself. Errs towards yes, reading every
// spelling of those names, so nothing is opened ahead on a route the request may not take.
bool proxyMayApply(const ParsedURL &url)
{
    std::string upper = url.scheme + "_PROXY";
    std::ranges::transform(upper, upper.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    bool named = false;
    for (const std::string &name :
         {url.scheme + "_proxy", upper, std::string("all_proxy"), std::string("ALL_PROXY")}) {
        const char *value = std::getenv(name.c_str());
        named = named || (value != nullptr && *value != '\0');
    }
    if (!named) {
        return false;
    }
    // libcurl reads the lower-case name first, even when it is empty.
    const char *exempt = std::getenv("no_proxy");
    if (exempt == nullptr) {
        exempt = std::getenv("NO_PROXY");
    }
    return exempt == nullptr || !exemptFromProxy(exempt, url.host);
}

// The socket address of the numeric `address` at `port`; nothing when it is not one.
std::optional<std::pair<sockaddr_storage, socklen_t>> socketAddress(const std::string &address,
                                                                    long port)
{
    sockaddr_storage storage{};
    auto &v4 = reinterpret_cast<sockaddr_in &>(storage);
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        return std::pair{storage, socklen_t{sizeof(sockaddr_in)}};
    }
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(storage);
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        return std::pair{storage, socklen_t{sizeof(sockaddr_in6)}};
    }
    return std::nullopt;
}

// Connects a non-blocking socket to `address`, waiting until `deadline` or a stop request.
int connectBefore(const sockaddr_storage &address, socklen_t addressLength,
                  SteadyClock::time_point deadline, const std::stop_token &stop)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), addressLength) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    for (;;) {
        pollfd waiting{fd, POLLOUT, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0 || stop.stop_requested()) {
            ::close(fd);
            return -1;
        }
        const auto slice = std::min<std::chrono::milliseconds>(left, kConnectSlice);
        const int ready = ::poll(&waiting, 1, static_cast<int>(slice.count()));
        if (ready < 0 && errno != EINTR) {
            ::close(fd);
            return -1;
        }
        if (ready > 0) {
            break;
        }
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

std::string numericAddress(const sockaddr_storage &peer)
{
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (peer.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(peer);
        inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        return "[" + std::string(text.data()) + "]";
    }
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(peer);
    inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    return text.data();
}

} // namespace

// MARK: The socket

NetPreconnection::Socket::~Socket()
{
    if (fd >= 0 && !taken) {
        ::close(fd);
    }
    curl_slist_free_all(m_resolve);
}

bool NetPreconnection::Socket::isOpen() const
{
    if (fd < 0 || taken || SteadyClock::now() - openedAt > kLongestIdle) {
        return false;
    }
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&probe, 1, 0) == 0;
}

bool NetPreconnection::Socket::answerArrived() const
{
    char first = 0;
    return watch.valid() && ::recv(watch.get(), &first, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool NetPreconnection::Socket::leadsTo(const curl_sockaddr &address) const
{
    if (address.family != peer.ss_family) {
        return false;
    }
    if (peer.ss_family == AF_INET6) {
        const auto &ours = reinterpret_cast<const sockaddr_in6 &>(peer);
        const auto &theirs = reinterpret_cast<const sockaddr_in6 &>(address.addr);
        return ours.sin6_port == theirs.sin6_port &&
               std::memcmp(&ours.sin6_addr, &theirs.sin6_addr, sizeof ours.sin6_addr) == 0;
    }
    const auto &ours = reinterpret_cast<const sockaddr_in &>(peer);
    const auto &theirs = reinterpret_cast<const sockaddr_in &>(address.addr);
    return ours.sin_port == theirs.sin_port && ours.sin_addr.s_addr == theirs.sin_addr.s_addr;
}

curl_socket_t NetPreconnection::Socket::openSocket(void *context, curlsocktype purpose,
                                                   curl_sockaddr *address)
{
    auto &self = *static_cast<Socket *>(context);
    if (purpose == CURLSOCKTYPE_IPCXN && self.leadsTo(*address) && self.isOpen()) {
        self.taken = true;
        // curl closes its descriptor as soon as the transfer fails; this one keeps what the
        // server sent meanwhile readable.
        self.watch.reset(::fcntl(self.fd, F_DUPFD_CLOEXEC, 0));
        return self.fd;
    }
    // What curl does without this callback.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int NetPreconnection::Socket::socketOptions(void *context, curl_socket_t fd, curlsocktype)
{
    const auto &self = *static_cast<const Socket *>(context);
    return self.taken && fd == self.fd ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
}

void NetPreconnection::Socket::offerTo(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Socket::openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Socket::socketOptions);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    // The address connected to is the one the request must go to, and its lookup is done.
    if (!hostIsAddress && !m_resolve) {
        const std::string entry =
            host + ":" + std::to_string(port) + ":" + numericAddress(peer);
        m_resolve = curl_slist_append(nullptr, entry.c_str());
    }
    if (m_resolve) {
        curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolve);
    }
}

void NetPreconnection::Socket::withdrawFrom(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, nullptr);
    watch.reset();
}

// MARK: The connection

NetPreconnection::NetPreconnection(std::unique_ptr<Socket> socket) : m_socket(std::move(socket)) {}

NetPreconnection::~NetPreconnection() = default;

std::unique_ptr<NetPreconnection> NetPreconnection::open(const std::string &url,
                                                         std::chrono::milliseconds timeout,
                                                         NetNameLookups &lookups,
                                                         std::stop_token stop)
{
    initialiseCurl();
    const auto parsed = parseURL(url);
    // Behind a proxy the request's first hop is the proxy, and the server must see nothing from
    // the user's own address.
    if (!parsed || proxyMayApply(*parsed)) {
        return nullptr;
    }
    const auto deadline = SteadyClock::now() + timeout;
    const bool hostIsAddress = isNumericAddress(parsed->host);
    const std::vector<std::string> addresses = hostIsAddress
                                                   ? std::vector<std::string>{parsed->host}
                                                   : lookups.find(parsed->host, deadline, stop);
    for (const std::string &address : addresses) {
        const auto peer = socketAddress(address, parsed->port);
        if (!peer) {
            continue;
        }
        const int fd = connectBefore(peer->first, peer->second, deadline, stop);
        if (fd < 0) {
            continue;
        }
        auto socket = std::make_unique<Socket>();
        socket->fd = fd;
        socket->host = parsed->host;
        socket->port = parsed->port;
        socket->hostIsAddress = hostIsAddress;
        socket->openedAt = SteadyClock::now();
        socket->peer = peer->first;
        return std::unique_ptr<NetPreconnection>(new NetPreconnection(std::move(socket)));
    }
    return nullptr;
}

bool NetPreconnection::isOpen() const
{
    return m_socket->isOpen();
}

void NetPreconnection::ageForTesting(std::chrono::seconds age)
{
    m_socket->openedAt -= age;
}

} // namespace sayvelo
