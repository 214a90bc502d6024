// Server-sent-events line framing.
#include "ReasoningKit/SSEParser.hpp"

namespace sayvelo {

// Extracts the payload of a `data:` line without its trailing CR and leading spaces: `data: x`
// gives `x`, a bare `data:` an empty string, and other lines nothing.
std::optional<std::string> SSEParser::consume(std::string_view line) const
{
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    constexpr std::string_view prefix = "data:";
    if (!line.starts_with(prefix)) {
        return std::nullopt;
    }
    line.remove_prefix(prefix.size());
    const auto first = line.find_first_not_of(' ');
    return std::string(first == std::string_view::npos ? std::string_view() : line.substr(first));
}

} // namespace sayvelo
