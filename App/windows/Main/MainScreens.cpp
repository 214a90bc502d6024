// The registry of main window screens, and the application's registrations.
#include "Main/MainScreens.hpp"

#include "Agent/ChatDetailContainer.hpp"
#include "Home/HomeDashboardFactory.hpp"
#include "Integrations/IntegrationsPage.hpp"
#include "Models/ModelsPage.hpp"
#include "Notes/NotesScreenFactory.hpp"
#include "Onboarding/OnboardingRegistration.hpp"
#include "Search/SearchSheetFactory.hpp"
#include "Settings/SettingsRegistration.hpp"
#include "Workspace/WorkspaceScreens.hpp"

#include <App/AppEnvironment.hpp>

namespace sayvelo {

void MainScreens::setScreen(SidebarSection section, ScreenFactory factory)
{
    m_deferred.erase(section);
    m_screens[section] = std::move(factory);
}

void MainScreens::setDeferredScreen(SidebarSection section, DeferredScreenFactory factory)
{
    m_screens.erase(section);
    m_deferred[section] = std::move(factory);
}

const MainScreens::ScreenFactory *MainScreens::screen(SidebarSection section) const
{
    const auto found = m_screens.find(section);
    return found == m_screens.end() ? nullptr : &found->second;
}

const MainScreens::DeferredScreenFactory *MainScreens::deferredScreen(SidebarSection section) const
{
    const auto found = m_deferred.find(section);
    return found == m_deferred.end() ? nullptr : &found->second;
}

MainScreens mainScreens(AppEnvironment &env)
{
    MainScreens screens;
    registerNotesScreen(screens, env);
    registerSearchSheet(screens, env);
    registerOnboarding(screens, env);
    registerHomeScreen(screens, env, &env.dictationControl());
    registerSettingsWindow(screens, env);
    registerChatScreen(screens, env);
    screens.setScreen(SidebarSection::Models,
                      [&env](QWidget *parent) { return makeModelsPage(env, parent); });
    screens.setScreen(SidebarSection::Integrations,
                      [&env](QWidget *parent) { return makeIntegrationsPage(env, parent); });
    registerWorkspaceScreens(screens, env.settings(), env.mainQueue());
    // Each area adds its screen here as it lands: `setScreen` with a factory over the
    // environment, `setDeferredScreen` when the screen waits for work before it can show, and
    // the three sheet and takeover setters. Until then the shell shows its empty pages.
    return screens;
}

} // namespace sayvelo
