// The SyncKit module's version constant.
#pragma once

#include <string_view>

namespace sayvelo::synckit {
/// The version of this module; nothing reads it.
inline constexpr std::string_view moduleVersion = "0.1.0-phase0";
} // namespace sayvelo::synckit
