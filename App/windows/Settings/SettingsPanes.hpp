// The registry of settings panes: one factory per tab.
#pragma once

#include <Settings/SettingsContext.hpp>
#include <Settings/SettingsTab.hpp>

#include <functional>
#include <map>

class QWidget;

namespace sayvelo {

/// Builds the pane of each tab. A factory is called every time its tab is selected and returns
/// a new widget for `parent` that loads its stored values itself; a tab without a factory shows
/// an empty pane. Main thread only; each settings window keeps its own copy.
class SettingsPanes {
public:
    using Factory = std::function<QWidget *(SettingsContext &context, QWidget *parent)>;

    void setPane(SettingsTab tab, Factory factory) { m_factories[tab] = std::move(factory); }
    const Factory *pane(SettingsTab tab) const;

private:
    std::map<SettingsTab, Factory> m_factories;
};

/// Every pane the application has. Areas that build a pane register its factory here.
SettingsPanes settingsPanes();

} // namespace sayvelo
