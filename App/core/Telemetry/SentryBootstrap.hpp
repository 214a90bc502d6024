// Starting crash reporting at launch when the deployment settings name its address.
#pragma once

#include "Telemetry/CrashEvent.hpp"

#include <optional>
#include <string>

namespace sayvelo {

class CrashReportClient;
class DeploymentSettings;
class MainQueue;

/// Reads the crash-report address and starts the client with the application's options, or
/// logs once that crash reporting is off. No user setting is consulted. Stateless namespace;
/// `start` on the main thread.
namespace SentryBootstrap {

/// Starts `client` when the deployment settings' "CrashReportDSN" is usable (present, not empty,
/// no unexpanded "$("), with release `releaseName`, environment "release", trace sample rate
/// 0.1, stack traces, sessions, hang tracking after 5 seconds and `beforeSend`. Each call
/// starts the client again with the same options.
void start(const DeploymentSettings &settings, CrashReportClient &client, MainQueue &mainQueue);

/// "ai.sayvelo@<short version>+<build>", "0.0.0" and "0" standing in for a missing part; a
/// present text is used as it is, even an empty one.
std::string releaseName(const std::optional<std::string> &shortVersion,
                        const std::optional<std::string> &build);

/// Clears the IP address of the event's user, when it has one; every event is kept.
std::optional<CrashEvent> beforeSend(CrashEvent event);

} // namespace SentryBootstrap

} // namespace sayvelo
