// Transfers on handles of their own, so no connection is shared between callers.
#include "NetKit/NetClient.hpp"

#include "NetExchange.hpp"
#include "NetKit/NetError.hpp"

namespace sayvelo {

NetClient::NetClient(Clock &clock, Options options) : m_clock(clock), m_options(std::move(options))
{
    initialiseCurl();
}

std::unique_ptr<NetTransfer> NetClient::open(const NetRequest &request, std::stop_token stop) const
{
    NetTransfer::Exchange::Handles handles{curl_multi_init(), curl_easy_init()};
    if (!handles.multi || !handles.easy) {
        curl_easy_cleanup(handles.easy);
        curl_multi_cleanup(handles.multi);
        throw NetError(NetError::Kind::Transport, "could not create an HTTP transfer");
    }
    auto exchange = std::make_unique<NetTransfer::Exchange>(
        handles, true, m_clock, request, m_options.trustedCertificates, std::move(stop));
    exchange->waitForHead();
    return std::make_unique<NetTransfer>(std::move(exchange));
}

} // namespace sayvelo
