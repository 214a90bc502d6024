// The settings tabs' table.
#include "Settings/SettingsTab.hpp"

#include <Core/Assert.hpp>

namespace sayvelo::SettingsTabs {

namespace {

// A constant table ties each settings tab to its raw name, title and symbol name, and every lookup
// scans it. rawValue(), title() and symbol() go from tab to text through info(), while fromRaw()
// goes the other way by comparing text. The table's order is also the order all() returns, so
// moving a row here moves it in the sidebar.
struct TabInfo {
    SettingsTab tab;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// A new tab needs a row here and the count raised in both this array and all(). Raising the count
// without adding a row leaves a last entry that reads as Account with empty texts.
constexpr std::array<TabInfo, 9> kTabs = {{
    {SettingsTab::Account, "account", "Account", "person.crop.circle"},
    {SettingsTab::Plans, "plans", "Plans", "creditcard"},
    {SettingsTab::General, "general", "General", "gearshape"},
    {SettingsTab::Hotkeys, "hotkeys", "Hotkeys", "keyboard"},
    {SettingsTab::Speech, "speech", "Speech", "waveform"},
    {SettingsTab::LLMs, "llms", "LLMs", "brain"},
    {SettingsTab::Privacy, "privacy", "Privacy", "lock.shield"},
    {SettingsTab::System, "system", "System", "wrench.adjustable"},
    {SettingsTab::About, "about", "About", "info.circle"},
}};

const TabInfo &info(SettingsTab tab)
{
    for (const TabInfo &entry : kTabs) {
        if (entry.tab == tab) {
            return entry;
        }
    }
    SAYVELO_UNREACHABLE("unknown settings tab");
}

} // namespace

const std::array<SettingsTab, 9> &all()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::array<SettingsTab, 9> tabs = [] {
        std::array<SettingsTab, 9> result{};
        for (std::size_t i = 0; i < kTabs.size(); ++i) {
            result[i] = kTabs[i].tab;
        }
        return result;
    }();
    return tabs;
}

std::string_view rawValue(SettingsTab tab) { return info(tab).raw; }

std::optional<SettingsTab> fromRaw(std::string_view raw)
{
    for (const TabInfo &entry : kTabs) {
        if (entry.raw == raw) {
            return entry.tab;
        }
    }
    return std::nullopt;
}

std::string_view title(SettingsTab tab) { return info(tab).title; }

std::string_view symbol(SettingsTab tab) { return info(tab).symbol; }

} // namespace sayvelo::SettingsTabs
