// One easy handle and one multi handle kept for the life of the connection: curl keeps the
// connection in the multi handle's cache between requests and opens another only when the
// server has closed it.
#include "NetKit/NetConnection.hpp"

#include "NetExchange.hpp"
#include "NetKit/NetError.hpp"

namespace sayvelo {

struct NetConnection::Handles {
    Handles() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Handles()
    {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;

    CURLM *const multi;
    CURL *const easy;
};

NetConnection::NetConnection(Clock &clock) : m_clock(clock)
{
    initialiseCurl();
    m_handles = std::make_unique<Handles>();
}

NetConnection::~NetConnection() = default;

NetReply NetConnection::send(const NetRequest &request, std::stop_token stop)
{
    MutexLock lock(m_mutex);
    // Clears the previous request's options; the cached connection stays.
    curl_easy_reset(m_handles->easy);
    NetTransfer::Exchange exchange({m_handles->multi, m_handles->easy}, false, m_clock, request,
                                   {}, std::move(stop));
    exchange.waitForHead();
    NetReply reply;
    for (;;) {
        const std::string_view piece = exchange.buffered();
        if (piece.size() > exchange.bodyLimit() - reply.body.size()) {
            throw NetError::tooLarge(exchange.bodyLimit());
        }
        reply.body.append(piece);
        exchange.consume(piece.size());
        if (exchange.finished()) {
            break;
        }
        exchange.pump();
    }
    exchange.throwIfFailed();
    reply.head = exchange.head();
    reply.onNewConnection = exchange.openedConnection();
    return reply;
}

} // namespace sayvelo
