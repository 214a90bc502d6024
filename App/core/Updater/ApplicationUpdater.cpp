// Wiring the controller to the engine and owning what the engine runs on.
#include "Updater/ApplicationUpdater.hpp"

#include "Updater/AppcastUpdater.hpp"
#include "Updater/UpdateAlerts.hpp"
#include "Updater/UpdaterController.hpp"

#include <Core/Clock.hpp>
#include <Core/XdgPaths.hpp>
#include <Deployment/DeploymentSettings.hpp>
#include <Support/AppVersion.hpp>
#include <Support/PrivateFolder.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

namespace sayvelo {
namespace {

/// Owns the alerts and the HTTP client for as long as the controller runs on them.
class ApplicationUpdater final : public AppUpdates {
public:
    // Builds the update controller around a factory that makes the HTTP client, fills the engine's
    // configuration from the settings, and starts the engine. The factory captures this
    // constructor's parameters and the local folder by reference, so it may run only before the
    // constructor returns. Later calls are passed straight to the controller.
    ApplicationUpdater(const DeploymentSettings &settings, MainQueue &mainQueue, ThreadPool &pool,
                       Clock &clock, std::unique_ptr<UpdateAlertPresenter> alerts)
        : m_alerts(std::move(alerts))
    {
        const auto folder = updateDownloadFolder();
        m_controller = std::make_unique<UpdaterController>(
            settings, mainQueue, *m_alerts, [&](UpdateEngineDelegate &delegate) {
                // Stored in a member and made before the engine, because the engine keeps a
                // reference to it through its services.
                m_http = std::make_unique<CurlHTTPClient>(clock);
                // The settings and the decoded key are dereferenced without a test, so the factory
                // must be called only when the feed address is set and the public key decodes.
                AppcastUpdater::Config config{
                    .feedURL = *settings.string(DeploymentKeys::updateFeedURL),
                    .publicKey = *UpdatePublicKey::fromBase64(
                        *settings.string(DeploymentKeys::updatePublicKey)),
                    .runningVersion = runningBuildVersion(settings),
                    .runningDisplayVersion = runningShortVersion(settings),
                    .downloadFolder = folder,
                };
                auto engine = std::make_unique<AppcastUpdater>(
                    std::move(config),
                    AppcastUpdater::Services{*m_http, pool, mainQueue, clock, *m_alerts},
                    delegate);
                // The first check begins here, before the controller has received the engine. Its
                // result comes back through the main queue, not from inside this call.
                engine->start();
                return engine;
            });
    }

    ~ApplicationUpdater() override
    {
        // The engine goes first: it cancels its timer on the clock it runs on.
        m_controller.reset();
    }

    std::optional<std::string> availableUpdateVersion() const override
    {
        return m_controller->availableUpdateVersion();
    }
    void checkForUpdates() override { m_controller->checkForUpdates(); }
    void setOnAvailableUpdateChanged(std::function<void()> onChanged) override
    {
        m_controller->setOnChanged(std::move(onChanged));
    }

private:
    // Declared before the client and the controller because members are destroyed in reverse
    // order: the alerts must outlast the controller and engine that refer to them.
    std::unique_ptr<UpdateAlertPresenter> m_alerts;
    // Null until the factory runs, so it stays null when no engine is made.
    std::unique_ptr<HTTPClient> m_http;
    std::unique_ptr<UpdaterController> m_controller;
};

} // namespace

std::unique_ptr<AppUpdates> makeApplicationUpdater(const DeploymentSettings &settings,
                                                   MainQueue &mainQueue, ThreadPool &pool,
                                                   Clock &clock,
                                                   std::unique_ptr<UpdateAlertPresenter> alerts)
{
    return std::make_unique<ApplicationUpdater>(settings, mainQueue, pool, clock,
                                                std::move(alerts));
}

// Only works out the path and does not create the cache folder; the engine prepares it when a
// download begins.
std::filesystem::path updateDownloadFolder()
{
    if (auto cache = XdgPaths::cacheHome()) {
        return *cache / "sayvelo" / "updates";
    }
    return PrivateFolder::inTemporaryDirectory("sayvelo-updates");
}

} // namespace sayvelo
