// The one-operation HTTP interface over the network layer: the whole answer, or its body handed
// on piece by piece, with the layer's failures told as transcription errors.
#include "TranscriptionKit/CurlHTTPClient.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/Assert.hpp>
#include <NetKit/NetError.hpp>

namespace sayvelo {
namespace {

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
        if (request.onBodyPiece) {
            if (!request.onBodyPiece(piece)) {
                return false;
            }
        } else {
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

} // namespace

CurlHTTPClient::CurlHTTPClient(Clock &clock, Options options) : m_client(clock, std::move(options))
{
}

CurlHTTPClient::~CurlHTTPClient() = default;

HTTPResponse CurlHTTPClient::send(const HTTPRequest &request, std::stop_token stop)
{
    try {
        const auto transfer =
            m_client.open(NetRequest::from(request, NetRedirects::Follow), std::move(stop));
        HTTPResponse response = headOf(*transfer);
        receiveBody(*transfer, request, response);
        return response;
    } catch (const NetError &error) {
        throw transcriptionErrorOf(error);
    }
}

} // namespace sayvelo
