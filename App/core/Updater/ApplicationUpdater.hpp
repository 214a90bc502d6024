// The application's updater with the real engine, HTTP client and clock behind it.
#pragma once

#include <App/AppPlatform.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace sayvelo {

class Clock;
class DeploymentSettings;
class MainQueue;
class ThreadPool;
class UpdateAlertPresenter;

/// The update controller over the appcast engine, which checks now and every 24 hours and
/// downloads into `updateDownloadFolder()`. The engine's HTTP client is made only when the
/// feed is configured. `alerts` is kept for the updater's lifetime; `mainQueue`, `pool` and
/// `clock` must outlive it.
std::unique_ptr<AppUpdates> makeApplicationUpdater(const DeploymentSettings &settings,
                                                   MainQueue &mainQueue, ThreadPool &pool,
                                                   Clock &clock,
                                                   std::unique_ptr<UpdateAlertPresenter> alerts);

/// "<XDG cache>/sayvelo/updates"; without a home folder, a folder of this user's in the shared
/// temporary directory. The engine downloads only once the folder proves private to this user.
std::filesystem::path updateDownloadFolder();

} // namespace sayvelo
