// What the main sidebar shows of the account, the cloud mode, the sync status and updates.
#pragma once

#include "App/AccountServices.hpp"
#include "Shell/ObserverList.hpp"
#include "Sync/AuthState.hpp"

#include <Core/Assert.hpp>
#include <SyncKit/SyncStatus.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class AppUpdates;
class BackgroundJobs;
class MainQueue;
class SettingsStore;
class SyncStatusFeed;
class SyncStatusListener;
class ThreadPool;

/// Everything the sidebar draws that comes from data, as one comparable value.
struct SidebarContent {
    /// The avatar's letters; empty shows the person symbol.
    std::string initials;
    /// The address, or "Sign in".
    std::string emailLine;
    /// "Synced", "Syncing 3…", "Sync issue" or "Offline".
    std::string statusLine;
    /// "PRO", "FREE", "SIGN IN" or "BYOK".
    std::string modeChip;
    bool cloudMode = true;
    /// The version of an available update, shown in the update banner; none hides the banner.
    std::optional<std::string> updateVersion;
    /// The running version, "0.1.0".
    std::string appVersion;
    friend bool operator==(const SidebarContent &, const SidebarContent &) = default;
};

/// The services the sidebar reads. All main-thread objects except `settings` (read on the
/// pool); `syncStatus` is null when no sync backend is configured.
struct SidebarSources {
    AuthState &authState;
    CloudAccount &cloud;
    AppUpdates &updater;
    SettingsStore &settings;
    SyncStatusFeed *syncStatus = nullptr;
};

/// Derives the sidebar's content and keeps it current: the session through the auth state's
/// observer, the sync status through its own feed subscription while the sidebar is on screen,
/// the cloud mode by reading "cloud.enabled" each time the sidebar appears (or `readCloudMode`
/// is called), the cloud usage through the cloud client's observer. The available update is
/// read again on `refresh`, which the window calls when it becomes active; the session and
/// usage observers call it too. Starts with the status
/// "Offline" and Cloud Mode. Observers hear only real changes of `content()`. Main thread only;
/// owned by the sidebar.
class SidebarModel {
public:
    using ObserverId = ObserverList<>::Id;

    SidebarModel(SidebarSources sources, MainQueue &mainQueue, ThreadPool &pool);
    ~SidebarModel();
    SidebarModel(const SidebarModel &) = delete;
    SidebarModel &operator=(const SidebarModel &) = delete;

    const SidebarContent &content() const { return m_content; }

    /// The sidebar came on screen: starts following the sync status and reads the cloud mode.
    void appeared();
    /// The sidebar left the screen: stops following the sync status.
    void disappeared();
    /// Reads "cloud.enabled" again (the mode popover opened or closed).
    void readCloudMode();
    /// Reads the session, the cloud usage and the available update again.
    void refresh();
    /// The update banner was clicked: starts the user's update check.
    void checkForUpdates();

    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void update();

    SidebarSources m_sources;
    MainQueue &m_mainQueue;
    SyncStatus m_syncStatus = SyncStatus::offline();
    bool m_cloudMode = true;
    SidebarContent m_content;
    AuthState::ObserverId m_authObserver = 0;
    CloudAccount::ObserverId m_cloudObserver = 0;
    ObserverList<> m_observers;
    std::unique_ptr<SyncStatusListener> m_listener;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    // Destroyed first: a settings read still running is waited for, its reply dropped.
    std::unique_ptr<BackgroundJobs> m_jobs;
};

} // namespace sayvelo
