// Version strings come from the build so a release never shows a stale hand-written number.
#include "Support/AppVersion.hpp"

#ifndef SAYVELO_BUILD_NUMBER
#define SAYVELO_BUILD_NUMBER "0"
#endif

namespace sayvelo {

std::string appShortVersion() { return SAYVELO_VERSION; }

std::string appBuildNumber() { return SAYVELO_BUILD_NUMBER; }

} // namespace sayvelo
