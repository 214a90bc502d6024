// Deciding whether updates run, and publishing found updates on a later main-thread turn.
#include "Updater/UpdaterController.hpp"

#include "Updater/UpdateAlerts.hpp"
#include "Updater/UpdateSignature.hpp"

#include <Core/MainQueue.hpp>
#include <Deployment/DeploymentSettings.hpp>

namespace sayvelo {

UpdaterController::UpdaterController(const DeploymentSettings &settings, MainQueue &mainQueue,
                                     UpdateAlertPresenter &alerts, const EngineFactory &makeEngine)
    : m_log(Log::make("UpdaterController")), m_mainQueue(mainQueue), m_alerts(alerts)
{
    if (!isFeedAddressUsable(settings.string(DeploymentKeys::updateFeedURL))) {
        m_log->info("updates disabled: the deployment settings have no usable {}",
                    DeploymentKeys::updateFeedURL);
        return;
    }
    if (!isFeedConfigured(settings)) {
        m_log->warn("updates disabled: the deployment settings have no valid {}",
                    DeploymentKeys::updatePublicKey);
        return;
    }
    m_engine = makeEngine(*this);
}

UpdaterController::~UpdaterController() = default;

bool UpdaterController::isFeedConfigured(const DeploymentSettings &settings)
{
    // A download is offered only once its signature checks out, so a feed without a key to check
    // with offers nothing: the screens must not offer a check that could only say "not
    // configured".
    const auto key = settings.string(DeploymentKeys::updatePublicKey);
    return isFeedAddressUsable(settings.string(DeploymentKeys::updateFeedURL)) && key &&
           UpdatePublicKey::fromBase64(*key).has_value();
}

bool UpdaterController::isFeedAddressUsable(const std::optional<std::string> &address)
{
    return address && DeploymentSettings::isUsable(*address) && Appcast::isHttpAddress(*address);
}

void UpdaterController::checkForUpdates()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_engine) {
        m_engine->checkForUpdates();
        return;
    }
    m_log->info("update check requested while updates are disabled");
    m_alerts.present({UpdateAlert::Kind::NotConfigured,
                      "Updates aren't configured",
                      "This build has no update feed wired up. Production releases turn on "
                      "automatic updates from their deployment settings.",
                      {"OK"}},
                     [](std::size_t) {});
}

void UpdaterController::didFindValidUpdate(const AppcastItem &item)
{
    // Observers see the change on a later turn of the main thread, never inside the engine's call.
    m_mainQueue.post(
        [this, token = m_tokens.token(), version = item.displayVersion, build = item.version] {
            if (!token.isAlive()) {
                return;
            }
            setAvailable(version, build);
            m_log->info("update available version={} build={}", version, build);
        });
}

void UpdaterController::didNotFindUpdate()
{
    m_mainQueue.post([this, token = m_tokens.token()] {
        if (!token.isAlive()) {
            return;
        }
        setAvailable(std::nullopt, std::nullopt);
        m_log->info("no update available");
    });
}

void UpdaterController::setAvailable(std::optional<std::string> version,
                                     std::optional<std::string> build)
{
    if (version == m_availableUpdateVersion && build == m_availableUpdateBuild) {
        return;
    }
    m_availableUpdateVersion = std::move(version);
    m_availableUpdateBuild = std::move(build);
    if (m_onChanged) {
        m_onChanged();
    }
}

} // namespace sayvelo
