// The screens the main window shows, registered by the areas that build them.
#pragma once

#include <Shell/ShellModel.hpp>
#include <Shell/SidebarSection.hpp>

#include <functional>
#include <map>

class QWidget;

namespace sayvelo {

class AppEnvironment;

/// Hands a screen built later to the detail pane; call it once, on the main thread. A screen
/// delivered after its section was left is deleted unseen.
using ScreenDelivery = std::function<void(QWidget *screen)>;

/// What the settings takeover is given: the tab to open on and the Back action.
struct SettingsTakeoverContext {
    SettingsTakeoverTab initialTab;
    std::function<void()> back;
};

/// What the search sheet is given: closing itself and navigating to a result (the sheet closes
/// itself after navigating).
struct SearchSheetContext {
    std::function<void()> close;
    std::function<void(const NavigationTarget &)> navigate;
};

/// What the onboarding sheet is given: the action its last step calls.
struct OnboardingContext {
    std::function<void()> finish;
};

/// One factory per section and per sheet. Each factory is called every time its screen is shown
/// (a section keeps no state once left) and returns a new widget for `parent`. A section without
/// a factory shows its empty page; Notes, Upload, Dictionary, Integrations and Models are always
/// shown disabled beneath the "Coming Soon" card, whatever their factory builds. Main thread
/// only; each main window keeps its own copy.
class MainScreens {
public:
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;
    /// For a screen that needs waiting work first: start it and hand the widget to the delivery
    /// when done. Until then the pane shows a progress indicator.
    using DeferredScreenFactory = std::function<void(ScreenDelivery deliver)>;
    using SettingsTakeoverFactory =
        std::function<QWidget *(const SettingsTakeoverContext &context, QWidget *parent)>;
    using SearchSheetFactory =
        std::function<QWidget *(const SearchSheetContext &context, QWidget *parent)>;
    using OnboardingFactory =
        std::function<QWidget *(const OnboardingContext &context, QWidget *parent)>;

    void setScreen(SidebarSection section, ScreenFactory factory);
    void setDeferredScreen(SidebarSection section, DeferredScreenFactory factory);
    void setSettingsTakeover(SettingsTakeoverFactory factory) { m_settings = std::move(factory); }
    void setSearchSheet(SearchSheetFactory factory) { m_search = std::move(factory); }
    void setOnboarding(OnboardingFactory factory) { m_onboarding = std::move(factory); }

    const ScreenFactory *screen(SidebarSection section) const;
    const DeferredScreenFactory *deferredScreen(SidebarSection section) const;
    const SettingsTakeoverFactory &settingsTakeover() const { return m_settings; }
    const SearchSheetFactory &searchSheet() const { return m_search; }
    const OnboardingFactory &onboarding() const { return m_onboarding; }

private:
    std::map<SidebarSection, ScreenFactory> m_screens;
    std::map<SidebarSection, DeferredScreenFactory> m_deferred;
    SettingsTakeoverFactory m_settings;
    SearchSheetFactory m_search;
    OnboardingFactory m_onboarding;
};

/// The screens of the application's main windows over `env`: every area that builds a main
/// window screen registers its factory here.
MainScreens mainScreens(AppEnvironment &env);

} // namespace sayvelo
