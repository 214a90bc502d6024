// Selection, takeover, sidebar form and sheets of a main window.
#include "Shell/ShellModel.hpp"

#include <App/BackgroundJobs.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

namespace sayvelo {

// Tracks what one main window shows and tells observers when it changes. Each change is made in
// the fields first and announced through notify() afterwards, so an observer that asks the model
// sees the new state. goBack() and handleNavigate() change the section through select(), which
// also keeps the section to return to. The onboarding check is the one asynchronous path: it reads
// the setting on the pool and decides in the reply.
ShellModel::ShellModel(MainQueue &mainQueue, ThreadPool &pool, SettingsStore &settings,
                       NavigationRecorder recordNavigation)
    : m_settings(settings), m_recordNavigation(std::move(recordNavigation)),
      m_jobs(std::make_unique<BackgroundJobs>(pool, mainQueue))
{
}

ShellModel::~ShellModel()
{
    // Done while the other members are still alive, since a running read uses m_settings and a
    // reply would use this object.
    m_jobs.reset();
}

void ShellModel::select(SidebarSection section)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (section == m_selection) {
        return;
    }
    // Moving between Settings and Account keeps the section from before the takeover.
    if (!sayvelo::isSettingsTakeover(m_selection)) {
        m_previousSection = m_selection;
    }
    m_selection = section;
    notify(Change::Selection);
}

// After Notes, Settings, Account this returns to Notes. Called from a workspace section it swaps
// with the last one: after Home, Notes it shows Home and remembers Notes.
void ShellModel::goBack()
{
    select(m_previousSection);
}

// Any section but Account gives General, so the answer means something only while
// isSettingsTakeover() is true.
SettingsTakeoverTab ShellModel::takeoverTab() const
{
    return m_selection == SidebarSection::Account ? SettingsTakeoverTab::Account
                                                  : SettingsTakeoverTab::General;
}

void ShellModel::toggleSidebar()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_sidebarCollapsed = !m_sidebarCollapsed;
    notify(Change::SidebarCollapsed);
}

bool ShellModel::presentSearch()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_sidebarCollapsed || isSettingsTakeover()) {
        return false;
    }
    if (!m_searchPresented) {
        m_searchPresented = true;
        notify(Change::Search);
    }
    // Also true when the sheet was already open; observers are not told again then.
    return true;
}

void ShellModel::dismissSearch()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_searchPresented) {
        m_searchPresented = false;
        notify(Change::Search);
    }
}

void ShellModel::handleNavigate(const NavigationTarget &target)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    switch (target.kind) {
    case NavigationTarget::Kind::Transcription:
        select(SidebarSection::Home);
        break;
    case NavigationTarget::Kind::Note:
        select(SidebarSection::Notes);
        break;
    }
    // Runs after the section switch, and also when the section was already showing and select()
    // did nothing.
    if (m_recordNavigation) {
        m_recordNavigation(target);
    }
}

void ShellModel::maybePresentOnboarding()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The read captures only the store, because it runs on a pool thread and must not touch the
    // model's fields.
    m_jobs->run(
        [&settings = m_settings] { return settings.get(SettingKeys::onboardingCompleted()); },
        [this](bool completed) {
            // Tested after the read: a wizard may have been presented meanwhile.
            if (completed || m_onboardingPresented) {
                return;
            }
            // Set before observers are told. When two checks overlap, the second reply finds the
            // flag set while the sheet is up and stops.
            m_onboardingPresented = true;
            notify(Change::Onboarding);
        });
}

void ShellModel::dismissOnboarding()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_onboardingPresented) {
        m_onboardingPresented = false;
        notify(Change::Onboarding);
    }
}

ShellModel::ObserverId ShellModel::addObserver(std::function<void(Change)> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observers.add(std::move(observer));
}

void ShellModel::removeObserver(ObserverId id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_observers.remove(id);
}

void ShellModel::notify(Change change)
{
    m_observers.notify(change);
}

} // namespace sayvelo
