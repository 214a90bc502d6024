// The sidebar's derived content and its sources.
#include "Shell/SidebarModel.hpp"

#include "Shell/SidebarText.hpp"
#include "Shell/SyncStatusFeed.hpp"

#include <App/AppPlatform.hpp>
#include <App/BackgroundJobs.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <Support/AppVersion.hpp>

namespace sayvelo {

// Merges the session, cloud usage, sync status, cloud mode and updater into one SidebarContent and
// tells observers when that value changes. The auth and cloud observers arrive through refresh(),
// while the status listener and the settings job first store their value in a member; all of them
// end in update(), which rebuilds everything. The constructor runs update() once, so content() is
// filled before anyone can observe the model.
SidebarModel::SidebarModel(SidebarSources sources, MainQueue &mainQueue, ThreadPool &pool)
    : m_sources(sources), m_mainQueue(mainQueue),
      m_jobs(std::make_unique<BackgroundJobs>(pool, mainQueue))
{
    m_authObserver = m_sources.authState.addObserver([this] { refresh(); });
    m_cloudObserver = m_sources.cloud.addObserver([this] { refresh(); });
    update();
}

SidebarModel::~SidebarModel()
{
    m_jobs.reset();
    m_listener.reset();
    // The sources are held by reference, so both must still exist here; their callbacks capture
    // this and may not outlive the model.
    m_sources.authState.removeObserver(m_authObserver);
    m_sources.cloud.removeObserver(m_cloudObserver);
}

void SidebarModel::appeared()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // A repeated call without disappeared() in between keeps the existing subscription.
    if (m_sources.syncStatus && !m_listener) {
        m_listener = std::make_unique<SyncStatusListener>(m_mainQueue, *m_sources.syncStatus,
                                                          [this](const SyncStatus &status) {
                                                              m_syncStatus = status;
                                                              update();
                                                          });
    }
    readCloudMode();
    // The settings read answers later, so this pass already picks up the other sources, such as a
    // new update version.
    update();
}

void SidebarModel::disappeared()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // m_syncStatus keeps its last value, which stays in the content until a new listener delivers
    // one.
    m_listener.reset();
}

void SidebarModel::readCloudMode()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The job captures only the settings, not this, so the read touches no member of the model.
    m_jobs->run([&settings = m_sources.settings] { return settings.get(SettingKeys::cloudMode()); },
                [this](bool cloudMode) {
                    m_cloudMode = cloudMode;
                    update();
                });
}

void SidebarModel::refresh()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    update();
}

void SidebarModel::checkForUpdates()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_sources.updater.checkForUpdates();
}

void SidebarModel::update()
{
    const auto email = m_sources.authState.email();
    SidebarContent next;
    next.initials = initialsFromEmail(email);
    next.emailLine = emailLine(email);
    next.statusLine = syncStatusLine(m_syncStatus);
    next.modeChip =
        modeChipLabel(m_cloudMode, m_sources.cloud.usage(), m_sources.authState.isSignedIn());
    next.cloudMode = m_cloudMode;
    next.updateVersion = m_sources.updater.availableUpdateVersion();
    next.appVersion = appShortVersion();
    if (next.appVersion.empty()) {
        next.appVersion = "0.0.0";
    }
    // A changed input need not change the content: when a signed-in user's usage goes from none to
    // plan "free", the chip reads "FREE" both times and nobody is notified.
    if (next == m_content) {
        return;
    }
    // Stored before notifying, so an observer that calls content() reads the new value.
    m_content = std::move(next);
    m_observers.notify();
}

SidebarModel::ObserverId SidebarModel::addObserver(std::function<void()> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observers.add(std::move(observer));
}

void SidebarModel::removeObserver(ObserverId id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_observers.remove(id);
}

} // namespace sayvelo
