// The PersistenceKit module's version constant.
#pragma once

#include <string_view>

namespace sayvelo::persistencekit {
/// The version of this module; nothing reads it.
inline constexpr std::string_view moduleVersion = "0.6.0-phase6";
} // namespace sayvelo::persistencekit
