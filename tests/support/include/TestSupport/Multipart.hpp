// Reading a multipart/form-data request body, for servers that stand in for upload APIs.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sayvelo::test {

/// The fields of a multipart/form-data body by name; nothing when the body is not one.
inline std::optional<std::map<std::string, std::string>>
multipartFields(const std::string &contentType, const std::string &body)
{
    const auto marker = contentType.find("boundary=");
    if (contentType.rfind("multipart/form-data", 0) != 0 || marker == std::string::npos) {
        return std::nullopt;
    }
    const std::string boundary = "--" + contentType.substr(marker + 9);
    std::map<std::string, std::string> fields;
    std::size_t at = body.find(boundary);
    while (at != std::string::npos) {
        const std::size_t start = at + boundary.size();
        if (body.compare(start, 2, "--") == 0) {
            return fields;
        }
        const std::size_t headersEnd = body.find("\r\n\r\n", start);
        const std::size_t next = body.find("\r\n" + boundary, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) {
            return std::nullopt;
        }
        const std::string headers = body.substr(start, headersEnd - start);
        const auto name = headers.find("name=\"");
        if (name == std::string::npos) {
            return std::nullopt;
        }
        const auto nameEnd = headers.find('"', name + 6);
        fields[headers.substr(name + 6, nameEnd - name - 6)] =
            body.substr(headersEnd + 4, next - headersEnd - 4);
        at = next + 2;
    }
    return std::nullopt;
}

} // namespace sayvelo::test
