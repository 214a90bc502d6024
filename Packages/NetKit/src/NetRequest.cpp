// Header lookup shared by requests and answers.
#include "NetKit/NetRequest.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo {

// The four-iterator std::equal also compares lengths, so "Retry" does not match "Retry-After".
bool sameHeaderName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The first match wins when a name repeats, and a present but empty value still comes back,
// distinct from nullopt.
std::optional<std::string> netHeader(const NetHeaders &headers, std::string_view name)
{
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto &field) { return sameHeaderName(field.first, name); });
    if (it == headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace sayvelo
