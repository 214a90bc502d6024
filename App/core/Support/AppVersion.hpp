// The running build's version, as the About pane, the update check and crash reports name it.
#pragma once

#include <string>

namespace sayvelo {

class DeploymentSettings;

/// The marketing version of this build ("0.1.0"), from the project's version.
std::string appShortVersion();

/// The build number; "0" for a developer build without one.
std::string appBuildNumber();

/// The version the running application reports to the update feed and crash reports: the
/// deployment settings' "CFBundleShortVersionString" when set and not empty, else
/// `appShortVersion()`.
std::string runningShortVersion(const DeploymentSettings &settings);

/// Likewise the build: "CFBundleVersion", else `appBuildNumber()`.
std::string runningBuildVersion(const DeploymentSettings &settings);

} // namespace sayvelo
