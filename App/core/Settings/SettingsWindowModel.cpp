// The settings window's tab selection and sidebar rows.
#include "Settings/SettingsWindowModel.hpp"

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {

// Holds the shown tab, an optional Back action and one selection observer. forEntry() picks the
// first tab and decides whether the Back action is kept; after that select() changes the tab and
// tells the observer. rows() builds a fresh snapshot from the tab table and the current selection,
// so rows fetched before a select() still highlight the old tab.
SettingsWindowModel::SettingsWindowModel(SettingsTab initialTab, std::function<void()> onBack)
    : m_selection(initialTab), m_onBack(std::move(onBack))
{
}

SettingsWindowModel SettingsWindowModel::forEntry(SettingsEntry entry, std::function<void()> back)
{
    switch (entry) {
    case SettingsEntry::SettingsWindow:
    case SettingsEntry::MainWindowDetail:
        // The null action leaves m_onBack empty, so hasBackRow() is false and back() does nothing,
        // whatever the caller passed.
        return SettingsWindowModel(SettingsTab::Account, nullptr);
    case SettingsEntry::MainWindowSettings:
        return SettingsWindowModel(SettingsTab::General, std::move(back));
    case SettingsEntry::MainWindowAccount:
        return SettingsWindowModel(SettingsTab::Account, std::move(back));
    }
    SAYVELO_UNREACHABLE("unknown settings entry");
}

void SettingsWindowModel::select(SettingsTab tab)
{
    // Stored before the observer runs, so selection() and rows() already give the new tab inside
    // it.
    m_selection = tab;
    if (m_onSelectionChanged) {
        m_onSelectionChanged(tab);
    }
}

void SettingsWindowModel::back() const
{
    if (m_onBack) {
        m_onBack();
    }
}

std::vector<SettingsWindowModel::Row> SettingsWindowModel::rows() const
{
    std::vector<Row> rows;
    for (SettingsTab tab : SettingsTabs::all()) {
        rows.push_back({tab, std::string(SettingsTabs::title(tab)),
                        std::string(SettingsTabs::symbol(tab)), tab == m_selection});
    }
    return rows;
}

void SettingsWindowModel::setOnSelectionChanged(std::function<void(SettingsTab)> observer)
{
    m_onSelectionChanged = std::move(observer);
}

} // namespace sayvelo
