// Header lookup shared by requests and responses.
#include "TranscriptionKit/HTTPClient.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::optional<std::string> firstValue(const HTTPHeaders &headers, std::string_view name)
{
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto &field) { return sameName(field.first, name); });
    if (it == headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace

void HTTPRequest::setHeader(std::string name, std::string value)
{
    std::erase_if(headers, [&](const auto &field) { return sameName(field.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HTTPRequest::header(std::string_view name) const
{
    return firstValue(headers, name);
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const
{
    return firstValue(headers, name);
}

} // namespace sayvelo
