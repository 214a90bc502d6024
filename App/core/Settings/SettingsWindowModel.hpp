// The settings window's frame: which tab is shown and whether a Back row heads the sidebar.
#pragma once

#include "Settings/SettingsTab.hpp"

#include <functional>
#include <string>
#include <vector>

namespace sayvelo {

/// Where the settings window is made, which decides its first tab and its Back row.
enum class SettingsEntry {
    /// The application's own settings window: Account, no Back row.
    SettingsWindow,
    /// The main window's takeover for its Settings item: General, with Back.
    MainWindowSettings,
    /// The main window's takeover for its Account item: Account, with Back.
    MainWindowAccount,
    /// The main window's detail area for its settings section: Account, no Back row.
    MainWindowDetail,
};

/// The selected tab (starting where the creator says, never stored) and the sidebar rows.
/// Main thread only; owned by the settings window.
class SettingsWindowModel {
public:
    struct Row {
        SettingsTab tab;
        std::string title;
        std::string symbol;
        bool isSelected;
    };

    SettingsWindowModel(SettingsTab initialTab, std::function<void()> onBack);
    /// The first tab and Back action for `entry`; `back` is kept only where a Back row shows.
    static SettingsWindowModel forEntry(SettingsEntry entry, std::function<void()> back);

    SettingsTab selection() const { return m_selection; }
    /// Selects `tab`; tells the observer even when it is already selected, because the pane
    /// is built anew (and reloads its values) on every selection.
    void select(SettingsTab tab);
    bool hasBackRow() const { return static_cast<bool>(m_onBack); }
    void back() const;
    /// All nine tabs in sidebar order; exactly the selected one is highlighted.
    std::vector<Row> rows() const;

    void setOnSelectionChanged(std::function<void(SettingsTab)> observer);

private:
    SettingsTab m_selection;
    std::function<void()> m_onBack;
    std::function<void(SettingsTab)> m_onSelectionChanged;
};

} // namespace sayvelo
