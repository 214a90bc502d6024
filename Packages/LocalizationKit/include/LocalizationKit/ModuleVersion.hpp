// The LocalizationKit module's version constant.
#pragma once

#include <string_view>

namespace sayvelo::localizationkit {
/// The version every module of this release carries; nothing reads it.
inline constexpr std::string_view moduleVersion = "0.1.0-phase0";
} // namespace sayvelo::localizationkit
