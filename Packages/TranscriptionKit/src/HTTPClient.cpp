// Header lookup shared by requests and responses.
#include "TranscriptionKit/HTTPClient.hpp"

#include <NetKit/NetRequest.hpp>

#include <algorithm>

namespace sayvelo {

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

} // namespace sayvelo
