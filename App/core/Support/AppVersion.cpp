// Version strings come from the build so a release never shows a stale hand-written number.
#include "Support/AppVersion.hpp"

#include "Deployment/DeploymentSettings.hpp"

#ifndef SAYVELO_BUILD_NUMBER
#define SAYVELO_BUILD_NUMBER "0"
#endif

namespace sayvelo {

std::string appShortVersion() { return SAYVELO_VERSION; }

std::string appBuildNumber() { return SAYVELO_BUILD_NUMBER; }

std::string runningShortVersion(const DeploymentSettings &settings)
{
    auto value = settings.string(DeploymentKeys::shortVersion);
    return value && !value->empty() ? *value : appShortVersion();
}

std::string runningBuildVersion(const DeploymentSettings &settings)
{
    auto value = settings.string(DeploymentKeys::buildVersion);
    return value && !value->empty() ? *value : appBuildNumber();
}

} // namespace sayvelo
