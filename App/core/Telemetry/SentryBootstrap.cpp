// The application's crash-report options.
#include "Telemetry/SentryBootstrap.hpp"

#include "Telemetry/CrashReportOptions.hpp"

#include <Core/Log.hpp>
#include <Deployment/DeploymentSettings.hpp>
#include <Support/AppVersion.hpp>

namespace sayvelo::SentryBootstrap {
namespace {

// Reads the crash-report address before anything else, so without a usable one the client is left
// untouched. Otherwise it fills one set of options, with the release text from `releaseName` and
// `beforeSend` as the client's event hook, and hands them over.
constexpr std::chrono::seconds kAppHangTimeout{5};

Logger &logger()
{
    static Logger log = Log::make("Sentry");
    return log;
}

} // namespace

void start(const DeploymentSettings &settings, CrashReportClient &client, MainQueue &mainQueue)
{
    // A missing setting becomes an empty text, so absent, empty and unexpanded addresses all leave
    // through the same logged exit.
    const std::string dsn = settings.string(DeploymentKeys::crashReportDSN).value_or("");
    if (!DeploymentSettings::isUsable(dsn)) {
        logger()->info("crash reporting disabled: the deployment settings have no {}",
                       DeploymentKeys::crashReportDSN);
        return;
    }
    CrashReportOptions options;
    options.dsn = dsn;
    options.releaseName = releaseName(runningShortVersion(settings), runningBuildVersion(settings));
    options.environment = "release";
    options.tracesSampleRate = 0.1;
    options.attachStacktrace = true;
    options.enableAutoSessionTracking = true;
    options.enableAppHangTracking = true;
    options.appHangTimeout = kAppHangTimeout;
    options.beforeSend = &beforeSend;
    // Leaving here keeps the success line below from claiming a start that did not happen.
    if (!client.start(options, mainQueue)) {
        return;
    }
    logger()->info("crash reporting initialised release={}", options.releaseName);
}

std::string releaseName(const std::optional<std::string> &shortVersion,
                        const std::optional<std::string> &build)
{
    auto orDefault = [](const std::optional<std::string> &value, const char *fallback) {
        return value ? *value : std::string(fallback);
    };
    return "ai.sayvelo@" + orDefault(shortVersion, "0.0.0") + "+" + orDefault(build, "0");
}

std::optional<CrashEvent> beforeSend(CrashEvent event)
{
    // Only the address is cleared; the user's other fields go out unchanged.
    if (event.user) {
        event.user->ipAddress.reset();
    }
    return event;
}

} // namespace sayvelo::SentryBootstrap
