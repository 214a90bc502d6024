// Header lookup shared by requests and responses, and the client's defaults for connections
// opened ahead.
#include "TranscriptionKit/HTTPClient.hpp"

#include <NetKit/NetRequest.hpp>

#include <algorithm>

namespace sayvelo {

// Sets and finds header fields and gives clients a working default for connections opened ahead:
// preconnect() offers none, and sendPreconnected() ignores the one it gets and calls send().
// setHeader() first erases each field of the same name, then appends, so the name is left in the
// list once.
void HTTPRequest::setHeader(std::string name, std::string value)
{
    std::erase_if(headers, [&](const auto &field) { return sameHeaderName(field.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HTTPRequest::header(std::string_view name) const
{
    return netHeader(headers, name);
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const
{
    return netHeader(headers, name);
}

std::unique_ptr<HTTPPreconnection> HTTPClient::preconnect(const std::string &, std::stop_token)
{
    return nullptr;
}

HTTPResponse HTTPClient::sendPreconnected(const HTTPRequest &request,
                                          std::unique_ptr<HTTPPreconnection>, std::stop_token stop)
{
    return send(request, std::move(stop));
}

} // namespace sayvelo
