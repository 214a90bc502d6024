// Transfers on handles of their own, so no connection is shared between callers.
#include "NetKit/NetClient.hpp"

#include "NetExchange.hpp"
#include "NetKit/NetError.hpp"
#include "PreconnectedSocket.hpp"

#include <algorithm>
#include <chrono>

namespace sayvelo {
namespace {

NetTransfer::Exchange::Handles newHandles()
{
    NetTransfer::Exchange::Handles handles{curl_multi_init(), curl_easy_init()};
    if (!handles.multi || !handles.easy) {
        curl_easy_cleanup(handles.easy);
        curl_multi_cleanup(handles.multi);
        throw NetError(NetError::Kind::Transport, "could not create an HTTP transfer");
    }
    return handles;
}

// Whether every byte of the request left for the server (which may then have acted on it).
bool wholeRequestSent(CURL *easy, const NetRequest &request)
{
    long headBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &headBytes);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    return headBytes > 0 && bodyBytes >= static_cast<curl_off_t>(request.body.size());
}

} // namespace

NetClient::NetClient(Clock &clock, Options options) : m_clock(clock), m_options(std::move(options))
{
    initialiseCurl();
}

std::unique_ptr<NetTransfer> NetClient::open(const NetRequest &request, std::stop_token stop) const
{
    auto exchange = std::make_unique<NetTransfer::Exchange>(
        newHandles(), true, m_clock, request, m_options.trustedCertificates, std::move(stop));
    exchange->waitForHead();
    return std::make_unique<NetTransfer>(std::move(exchange));
}

std::unique_ptr<NetTransfer> NetClient::open(const NetRequest &request,
                                              std::unique_ptr<NetPreconnection> connection,
                                              std::stop_token stop) const
{
    if (!connection) {
        return open(request, std::move(stop));
    }
    NetPreconnection::Socket &socket = *connection->m_socket;
    const auto began = m_clock.monotonicNow();
    const auto handles = newHandles();
    socket.offerTo(handles.easy);
    auto exchange = std::make_unique<NetTransfer::Exchange>(
        handles, true, m_clock, request, m_options.trustedCertificates, stop);
    try {
        exchange->waitForHead();
    } catch (const NetError &error) {
        // A server closes an idle connection when it likes; one it closed just as the request
        // went out, before all of it arrived, cannot have acted on it. But once any byte of an
        // answer has come, even one curl failed before reading, the server has spoken (a refused
        // upload, a 429) and is not asked again.
        const bool answered = exchange->answerBegan() || socket.answerArrived();
        socket.withdrawFrom(handles.easy);
        if (!socket.taken || error.kind() != NetError::Kind::Transport || answered ||
            wholeRequestSent(handles.easy, request)) {
            throw;
        }
        exchange.reset();
        // The second try keeps to what is left of the request's deadline.
        NetRequest again = request;
        if (again.deadline) {
            const auto spent = std::chrono::ceil<std::chrono::milliseconds>(
                m_clock.monotonicNow() - began);
            again.deadline = std::max(*again.deadline - spent, std::chrono::milliseconds(0));
        }
        return open(again, std::move(stop));
    }
    socket.withdrawFrom(handles.easy);
    return std::make_unique<NetTransfer>(std::move(exchange));
}

} // namespace sayvelo
