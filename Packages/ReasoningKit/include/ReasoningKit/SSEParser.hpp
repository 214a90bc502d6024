// Server-sent-events framing: the data payload one line of a response body carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Turns one body line into its data payload. Line-local: keeps no state, does not join the
/// data lines of one event and ignores event names. Plain value; any thread.
struct SSEParser {
    /// `line` comes without its line feed. One trailing carriage return is dropped; a line that
    /// then starts with "data:" yields the rest without its leading spaces (possibly empty);
    /// every other line yields nothing.
    std::optional<std::string> consume(std::string_view line) const;
};

} // namespace sayvelo
