// The MeetingKit module's version constant.
#pragma once

#include <string_view>

namespace sayvelo::MeetingKitInfo {
/// The module's version text; nothing reads it.
inline constexpr std::string_view moduleVersion = "0.1.0-phase0";
} // namespace sayvelo::MeetingKitInfo
