// The VectorKit module's version constant.
#pragma once

#include <string_view>

namespace sayvelo::VectorKitInfo {
/// The module's version text; nothing reads it.
inline constexpr std::string_view moduleVersion = "0.8.0-phase8";
} // namespace sayvelo::VectorKitInfo
