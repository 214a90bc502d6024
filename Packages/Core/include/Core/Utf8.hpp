// Checking that bytes from outside (a child's output, a server's body, a stored cell) are text.
#pragma once

#include <string_view>

namespace sayvelo {

/// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
/// U+10FFFF, no truncated sequence. Pure; any thread.
bool isValidUtf8(std::string_view bytes);

} // namespace sayvelo
