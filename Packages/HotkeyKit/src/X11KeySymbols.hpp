// The X keysym of each key of the settings-string key table.
#pragma once

#include <X11/X.h>

#include <cstdint>
#include <optional>

namespace sayvelo {

/// The keysym of the key that `keyCode` (a `KeyCodeTable` code) names, or nothing for a code
/// without a token.
std::optional<KeySym> keysymForKeyCode(std::uint16_t keyCode);

} // namespace sayvelo
