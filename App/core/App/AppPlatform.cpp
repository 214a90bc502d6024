// The absent state of every part the window layer or a later area provides.
#include "App/AppPlatform.hpp"

#include "Cloud/CloudService.hpp"
#include "Deployment/DeploymentSettings.hpp"
#include "Dictation/DictationOverlay.hpp"
#include "Sync/SyncComposition.hpp"
#include "Telemetry/CrashReporter.hpp"
#include "Telemetry/SentryBootstrap.hpp"
#include "Updater/ApplicationUpdater.hpp"
#include "Updater/UpdateAlerts.hpp"

#include <Core/Log.hpp>
#include <Core/ThreadPool.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <TextInjectionKit/InMemoryPasteboard.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

namespace sayvelo {
namespace {

/// Without a window the updater's dialogs only reach the log, and nothing is ever downloaded.
class LoggedUpdateAlerts final : public UpdateAlertPresenter {
public:
    // The unnamed choice parameter goes unused, so no answer to an alert comes from here, and the
    // title is the one part of it that is logged.
    void present(const UpdateAlert &alert, Choice) override
    {
        m_log->info("update alert: {}", alert.title);
    }
    void dismiss(UpdateAlert::Kind) override {}
    void revealFile(const std::filesystem::path &) override {}

private:
    Logger m_log = Log::make("UpdaterController");
};

} // namespace

// Defaulted here rather than in the header: as the first virtual that is not inline, it ties the
// class's vtable to this source under the Itanium ABI.
AppPlatform::~AppPlatform() = default;

std::unique_ptr<Pasteboard> AppPlatform::makePasteboard()
{
    return std::make_unique<InMemoryPasteboard>();
}

std::unique_ptr<HotkeyRegistry> AppPlatform::makeHotkeyRegistry()
{
    return std::make_unique<HotkeyRegistry>();
}

std::unique_ptr<DictationOverlay> AppPlatform::makeFloatingPanel()
{
    return std::make_unique<NullDictationOverlay>();
}

std::optional<AccountBackend> AppPlatform::buildAccountBackend(Database &database,
                                                               MainQueue &mainQueue, Clock &clock)
{
    auto built = SyncComposition::build(database, DeploymentSettings::load(), mainQueue, clock,
                                        sharedThreadPool());
    // An empty build result becomes an empty optional, so callers test one thing to learn that
    // there is no backend.
    if (!built) {
        return std::nullopt;
    }
    // Two of the fields are unique_ptrs, so the parts must be moved out of the local result.
    // AccountBackend's field order also means that syncEngine is destroyed before authStore.
    return AccountBackend{std::move(built->authStore), std::move(built->syncEngine),
                          std::move(built->supabaseURL)};
}

std::unique_ptr<AppUpdates> AppPlatform::makeUpdater(MainQueue &mainQueue, Clock &clock)
{
    // The presenter comes from a virtual call, so a subclass can replace the dialogs alone and
    // keep this updater; ownership passes along with it.
    return makeApplicationUpdater(DeploymentSettings::load(), mainQueue, sharedThreadPool(), clock,
                                  makeUpdateAlertPresenter());
}

std::unique_ptr<UpdateAlertPresenter> AppPlatform::makeUpdateAlertPresenter()
{
    return std::make_unique<LoggedUpdateAlerts>();
}

// Null is the absent state here, so a caller must test the result before calling show(). The clock
// stays unnamed because nothing counts down.
std::unique_ptr<TranscriptionPreviewPresenter> AppPlatform::makeTranscriptionPreview(Clock &)
{
    return nullptr;
}

std::unique_ptr<AppSurface> AppPlatform::makeMeetingNotifier()
{
    return nullptr;
}

std::unique_ptr<AppSurface> AppPlatform::makeUpdateNotifier()
{
    return nullptr;
}

std::unique_ptr<CloudAccount> AppPlatform::makeCloud(SettingsStore &settings, MainQueue &mainQueue,
                                                     Clock &clock)
{
    // The HTTP client is handed over with its ownership, while settings, clock and queue go in by
    // reference and stay the caller's.
    return std::make_unique<CloudService>(settings, std::make_unique<CurlHTTPClient>(clock),
                                          CloudService::configuredBaseURL(DeploymentSettings::load()),
                                          mainQueue, sharedThreadPool());
}

void AppPlatform::startCrashReporting(MainQueue &mainQueue)
{
    // Settings are loaded afresh here, as in the other methods that need them, so no call depends
    // on an earlier one having run.
    SentryBootstrap::start(DeploymentSettings::load(), CrashReporter::process(), mainQueue);
}

void AppPlatform::presentAlert(const AppAlert &) {}

// There is no window to raise at this level, so the request does nothing until a subclass
// overrides it.
void AppPlatform::activateApplication() {}

} // namespace sayvelo
