// The application's updater: on when the feed is configured, publishing what a check found.
#pragma once

#include "Updater/Appcast.hpp"
#include "Updater/UpdateEngine.hpp"

#include <App/AppPlatform.hpp>
#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class DeploymentSettings;
class MainQueue;
class UpdateAlertPresenter;

/// Runs the update engine when the deployment settings carry a usable feed address (and a
/// public key to check downloads with), publishes the display version and build of the update
/// the engine last found, and runs the checks the user asks for; without an engine a check logs
/// and explains in an alert that updates are not configured. Main thread only; one per process,
/// owned by the composition root.
class UpdaterController final : public AppUpdates, private UpdateEngineDelegate {
public:
    /// Makes the engine that reports to the given delegate.
    using EngineFactory = std::function<std::unique_ptr<UpdateEngine>(UpdateEngineDelegate &)>;

    /// Builds the engine with `makeEngine` when `isFeedConfigured(settings)`; otherwise logs once
    /// why updates are off.
    UpdaterController(const DeploymentSettings &settings, MainQueue &mainQueue,
                      UpdateAlertPresenter &alerts, const EngineFactory &makeEngine);
    ~UpdaterController() override;

    /// True when updates can run: the deployment settings' feed address is usable and they hold
    /// a valid public key to check downloads with. Every screen that offers a check asks this.
    static bool isFeedConfigured(const DeploymentSettings &settings);
    /// The feed rule: present, not empty, no unexpanded "$(" placeholder, and an absolute
    /// http(s) address.
    static bool isFeedAddressUsable(const std::optional<std::string> &address);

    std::optional<std::string> availableUpdateVersion() const override
    {
        return m_availableUpdateVersion;
    }
    const std::optional<std::string> &availableUpdateBuild() const
    {
        return m_availableUpdateBuild;
    }
    /// True when an engine runs (the feed and the public key are configured).
    bool isActive() const { return m_engine != nullptr; }
    void checkForUpdates() override;

    /// Called whenever the available version or build really changes.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    void didFindValidUpdate(const AppcastItem &item) override;
    void didNotFindUpdate() override;
    void setAvailable(std::optional<std::string> version, std::optional<std::string> build);

    Logger m_log;
    MainQueue &m_mainQueue;
    UpdateAlertPresenter &m_alerts;
    std::optional<std::string> m_availableUpdateVersion;
    std::optional<std::string> m_availableUpdateBuild;
    std::unique_ptr<UpdateEngine> m_engine;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
