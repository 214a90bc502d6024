// The one-operation HTTP interface over the network layer: the whole answer, or its body handed
// on piece by piece, with the layer's failures told as transcription errors.
#include "TranscriptionKit/CurlHTTPClient.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/Assert.hpp>
#include <NetKit/NetError.hpp>
#include <NetKit/NetPreconnection.hpp>

#include <chrono>

namespace sayvelo {
namespace {

// A connection that does not come up in this time is not worth waiting for: the request then
// connects when it is sent.
constexpr auto kPreconnectTimeout = std::chrono::seconds(10);

// Lets the network layer's connection travel as a general HTTPPreconnection; sendPreconnected()
// casts back to this type and moves it out.
class CurlPreconnection final : public HTTPPreconnection {
public:
    explicit CurlPreconnection(std::unique_ptr<NetPreconnection> connection)
        : connection(std::move(connection))
    {
    }
    std::unique_ptr<NetPreconnection> connection;
};

// Copies the status and headers of the final answer and of each redirect before it, in order. The
// hops are kept because a caller may need a header that only a redirect carried, as the model
// download does. The body is left for receiveBody().
HTTPResponse headOf(const NetTransfer &transfer)
{
    HTTPResponse response;
    response.status = transfer.head().status;
    response.headers = transfer.head().headers;
    for (const NetHead &hop : transfer.redirects()) {
        HTTPResponse redirect;
        redirect.status = hop.status;
        redirect.headers = hop.headers;
        response.redirects.push_back(std::move(redirect));
    }
    return response;
}

// Into the response, or to the request's sink with progress after every piece.
void receiveBody(NetTransfer &transfer, const HTTPRequest &request, HTTPResponse &response)
{
    std::int64_t received = 0;
    transfer.readPieces([&](std::string_view piece) {
        // With a sink set, response.body stays empty and bodyLimit is not applied: the limit
        // concerns only what is collected in memory.
        if (request.onBodyPiece) {
            // A refusal ends the reading at once, and the refused piece is not counted as
            // progress.
            if (!request.onBodyPiece(piece)) {
                return false;
            }
        } else {
            // The body never grows past the limit, so the subtraction cannot wrap, whereas adding
            // the two sizes could. With a limit of 10 and 8 bytes held, a piece of 2 fits and a
            // piece of 3 throws.
            if (piece.size() > request.bodyLimit - response.body.size()) {
                throw NetError::tooLarge(request.bodyLimit);
            }
            response.body.append(piece);
        }
        received += static_cast<std::int64_t>(piece.size());
        if (request.onProgress) {
            request.onProgress(received, transfer.expectedLength());
        }
        return true;
    });
}

// Cancelling and timing out get fixed texts, while transport and size failures keep the network
// layer's own wording.
TranscriptionError transcriptionErrorOf(const NetError &error)
{
    switch (error.kind()) {
    case NetError::Kind::Cancelled:
        return TranscriptionError::networkError("cancelled");
    case NetError::Kind::TimedOut:
        return TranscriptionError::networkError("The request timed out.");
    case NetError::Kind::NotHttp:
        return TranscriptionError::invalidResponse("expected HTTPURLResponse");
    case NetError::Kind::Transport:
    case NetError::Kind::TooLarge:
        return TranscriptionError::networkError(error.what());
    }
    SAYVELO_UNREACHABLE("unknown network failure");
}

// Runs one transfer from opening to the last piece. Opening is passed in as a callable so that a
// NetError thrown there is translated just like one thrown while reading. Exceptions of other
// types, such as one from the request's sink, pass through unchanged.
template <typename Open> HTTPResponse exchange(const HTTPRequest &request, const Open &open)
{
    try {
        const std::unique_ptr<NetTransfer> transfer = open();
        HTTPResponse response = headOf(*transfer);
        receiveBody(*transfer, request, response);
        return response;
    } catch (const NetError &error) {
        throw transcriptionErrorOf(error);
    }
}

} // namespace

CurlHTTPClient::CurlHTTPClient(Clock &clock, Options options) : m_client(clock, std::move(options))
{
}

CurlHTTPClient::~CurlHTTPClient() = default;

HTTPResponse CurlHTTPClient::send(const HTTPRequest &request, std::stop_token stop)
{
    return exchange(request, [&] {
        // The token is moved out of the enclosing function's parameter, which works because
        // exchange() calls this lambda once.
        return m_client.open(NetRequest::from(request, NetRedirects::Follow), std::move(stop));
    });
}

std::unique_ptr<HTTPPreconnection> CurlHTTPClient::preconnect(const std::string &url,
                                                              std::stop_token stop)
{
    auto connection = NetPreconnection::open(url, kPreconnectTimeout, m_lookups, std::move(stop));
    if (!connection) {
        return nullptr;
    }
    return std::make_unique<CurlPreconnection>(std::move(connection));
}

HTTPResponse CurlHTTPClient::sendPreconnected(const HTTPRequest &request,
                                              std::unique_ptr<HTTPPreconnection> connection,
                                              std::stop_token stop)
{
    std::unique_ptr<NetPreconnection> opened;
    // A null connection, or one made by another client, leaves "opened" empty; the request is
    // still made.
    if (auto *ours = dynamic_cast<CurlPreconnection *>(connection.get())) {
        opened = std::move(ours->connection);
    }
    return exchange(request, [&] {
        return m_client.open(NetRequest::from(request, NetRedirects::Follow), std::move(opened),
                             std::move(stop));
    });
}

} // namespace sayvelo
