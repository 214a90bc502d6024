// The key tokens of the settings string and their abstract key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Maps the short key names of the settings string ("a", "space", "f5", "left" ...) to the
/// module's abstract key codes and back, and labels keys. The codes are those of the ANSI
/// keyboard table the settings string was defined with; the X11 backends map them to keysyms.
/// Stateless; the tables are built once, on first use, and may be read from any thread.
namespace KeyCodeTable {

/// The key code of `token` after lower-casing it, or nothing.
std::optional<std::uint16_t> keyCode(std::string_view token);
/// The token of `keyCode` ("delete" for 51, "escape" for 53), or nothing.
std::optional<std::string_view> token(std::uint16_t keyCode);
/// "←", "→", "↑", "↓", "Space", the upper-cased token for any other key, "·" without a token.
std::string displayLabel(std::uint16_t keyCode);
/// The key code whose key the X keysym `keysym` names (the unshifted keysym: "a", "1",
/// Escape, KP_Enter, F4 ...), or nothing for a key outside the table.
std::optional<std::uint16_t> keyCodeForX11Keysym(std::uint32_t keysym);

} // namespace KeyCodeTable

} // namespace sayvelo
