// Our update engine: the appcast on a schedule and on request, and the checked download.
#pragma once

#include "Updater/Appcast.hpp"
#include "Updater/UpdateEngine.hpp"
#include "Updater/UpdateError.hpp"
#include "Updater/UpdateSignature.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Outcome.hpp>
#include <Core/WeakToken.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace sayvelo {

class HTTPClient;
class MainQueue;
class ThreadPool;
class UpdateAlertPresenter;

/// Checks the appcast feed in the background every `checkInterval` (first at `start`) and when
/// the user asks, tells its delegate what it found, and on request downloads the offered file
/// into `downloadFolder`, keeping it only when its length and Ed25519 signature match the feed.
/// A verified file is handed to the user by opening its folder; nothing downloaded is ever run.
/// Background checks show no dialog; a check the user asked for shows checking, up-to-date,
/// update-available (Download / Later), downloaded and error dialogs. Main thread only; owned
/// by the update controller. Network work runs on `pool`; its replies come back on `mainQueue`
/// and are dropped once the updater is gone.
class AppcastUpdater final : public UpdateEngine {
public:
    struct Config {
        /// An absolute http(s) address.
        std::string feedURL;
        UpdatePublicKey publicKey;
        /// The running build's version string, compared with each item's version.
        std::string runningVersion;
        /// The running build's version as the user knows it.
        std::string runningDisplayVersion;
        std::filesystem::path downloadFolder;
        Clock::Duration checkInterval = std::chrono::hours(24);
    };

    struct Services {
        HTTPClient &http;
        ThreadPool &pool;
        MainQueue &mainQueue;
        Clock &clock;
        UpdateAlertPresenter &alerts;
    };

    AppcastUpdater(Config config, Services services, UpdateEngineDelegate &delegate);
    ~AppcastUpdater() override;
    AppcastUpdater(const AppcastUpdater &) = delete;
    AppcastUpdater &operator=(const AppcastUpdater &) = delete;

    /// Checks now in the background and then every `checkInterval`.
    void start();
    /// Ends the schedule and abandons the work in flight; a later `start` begins again.
    void stop();
    void checkForUpdates() override;

    /// The longest feed accepted.
    static constexpr std::int64_t kMaxFeedBytes = 4 * 1024 * 1024;
    /// The largest download accepted (the whole file is held in memory to check its signature).
    static constexpr std::int64_t kMaxDownloadBytes = 512ll * 1024 * 1024;

private:
    enum class Origin { Scheduled, User };

    void scheduleNext();
    void runCheck(Origin origin);
    void finishCheck(Outcome<std::optional<AppcastItem>, UpdateError> outcome);
    void download(const AppcastItem &item);
    void finishDownload(const AppcastItem &item,
                        Outcome<std::filesystem::path, UpdateError> outcome);
    void presentError(const UpdateError &error);

    Config m_config;
    Services m_services;
    UpdateEngineDelegate &m_delegate;
    Logger m_log;
    std::optional<Clock::TimerId> m_timer;
    std::stop_source m_stop;
    bool m_checkInFlight = false;
    bool m_userWaiting = false;
    bool m_downloading = false;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
