// What the main window shows: its section, the settings takeover, the sidebar's form and sheets.
#pragma once

#include "Shell/ObserverList.hpp"
#include "Shell/SidebarSection.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <memory>
#include <string>

namespace sayvelo {

class BackgroundJobs;
class MainQueue;
class SettingsStore;
class ThreadPool;

/// Where the search sheet asks the main window to go: a note or a dictation, by identifier.
/// Plain value; any thread.
struct NavigationTarget {
    enum class Kind { Note, Transcription };
    Kind kind;
    std::string id;
    friend bool operator==(const NavigationTarget &, const NavigationTarget &) = default;
};

/// The tab the settings takeover opens on.
enum class SettingsTakeoverTab { General, Account };

/// The state of one main window: the selected section (Home at first), the last workspace
/// section left (the takeover's Back goes there), the sidebar's collapsed form, and whether the
/// search and onboarding sheets show. Nothing is persisted: every window starts on Home with the
/// sidebar expanded. Observers hear only real changes, with what changed. Main thread only;
/// owned by its main window.
class ShellModel {
public:
    enum class Change { Selection, SidebarCollapsed, Search, Onboarding };
    using ObserverId = ObserverList<Change>::Id;
    /// Records where the search sheet navigated (the environment's pending selections).
    using NavigationRecorder = std::function<void(const NavigationTarget &)>;

    /// `settings` is read on `pool` for the onboarding check; replies run on `mainQueue`.
    ShellModel(MainQueue &mainQueue, ThreadPool &pool, SettingsStore &settings,
               NavigationRecorder recordNavigation = {});
    ~ShellModel();
    ShellModel(const ShellModel &) = delete;
    ShellModel &operator=(const ShellModel &) = delete;

    SidebarSection selection() const { return m_selection; }
    /// The last section left that was neither Settings nor Account.
    SidebarSection previousSection() const { return m_previousSection; }
    /// Shows `section`; leaving a workspace section remembers it for Back.
    void select(SidebarSection section);
    /// The takeover's Back: returns to the remembered workspace section.
    void goBack();

    /// True while Settings or Account replaces the sidebar and detail pane.
    bool isSettingsTakeover() const { return sayvelo::isSettingsTakeover(m_selection); }
    /// Account opens on its own tab, Settings on General.
    SettingsTakeoverTab takeoverTab() const;

    bool isSidebarCollapsed() const { return m_sidebarCollapsed; }
    void toggleSidebar();

    bool isSearchPresented() const { return m_searchPresented; }
    /// Opens the search sheet; refused (returns false) while the sidebar is collapsed or
    /// replaced by the takeover, since its search control is not shown then.
    bool presentSearch();
    void dismissSearch();
    /// The search sheet chose a target: a dictation shows Home, a note shows Notes, then the
    /// target is recorded.
    void handleNavigate(const NavigationTarget &target);

    bool isOnboardingPresented() const { return m_onboardingPresented; }
    /// The window came on screen: reads "onboarding.completed" and, when it is not set and no
    /// wizard shows yet, presents the onboarding sheet.
    void maybePresentOnboarding();
    /// The wizard finished or its sheet was closed.
    void dismissOnboarding();

    ObserverId addObserver(std::function<void(Change)> observer);
    void removeObserver(ObserverId id);

private:
    void notify(Change change);

    SettingsStore &m_settings;
    NavigationRecorder m_recordNavigation;
    SidebarSection m_selection = SidebarSection::Home;
    SidebarSection m_previousSection = SidebarSection::Home;
    bool m_sidebarCollapsed = false;
    bool m_searchPresented = false;
    bool m_onboardingPresented = false;
    ObserverList<Change> m_observers;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    // Destroyed first: a settings read still running is waited for, its reply dropped.
    std::unique_ptr<BackgroundJobs> m_jobs;
};

} // namespace sayvelo
