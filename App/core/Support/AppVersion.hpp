// The running build's version, as the About pane, the update check and crash reports name it.
#pragma once

#include <string>

namespace sayvelo {

/// The marketing version of this build ("0.1.0"), from the project's version.
std::string appShortVersion();

/// The build number; "0" for a developer build without one.
std::string appBuildNumber();

} // namespace sayvelo
