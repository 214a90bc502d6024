// The main window's destinations and the groups the sidebar lists them under.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sayvelo {

/// The sections of the main window, in declaration order. The raw value (and identity) of each
/// is its case name in lower camel case ("home", "integrations"). Plain value; any thread.
enum class SidebarSection {
    Home,
    Chat,
    Notes,
    Upload,
    Dictionary,
    Integrations,
    Models,
    Settings,
    Account
};

/// The headings the sidebar groups sections under, in declaration order.
enum class SidebarGroup { Workspace, Customise, System };

/// Every section in declaration order: Home first, Account last.
inline constexpr std::array<SidebarSection, 9> kAllSidebarSections = {
    SidebarSection::Home,   SidebarSection::Chat,       SidebarSection::Notes,
    SidebarSection::Upload, SidebarSection::Dictionary, SidebarSection::Integrations,
    SidebarSection::Models, SidebarSection::Settings,   SidebarSection::Account};

/// Every group in declaration order: Workspace, Customise, System.
inline constexpr std::array<SidebarGroup, 3> kAllSidebarGroups = {
    SidebarGroup::Workspace, SidebarGroup::Customise, SidebarGroup::System};

/// The section's raw value, which is also its identity ("home").
std::string_view rawValue(SidebarSection section);
/// The section whose raw value is exactly `raw` (case-sensitive); none for any other text.
std::optional<SidebarSection> sidebarSectionFromRawValue(std::string_view raw);
/// The display title ("Home").
std::string_view title(SidebarSection section);
/// The symbol name of the section's icon ("house").
std::string_view systemImage(SidebarSection section);
SidebarGroup group(SidebarSection section);

std::string_view rawValue(SidebarGroup group);
/// The group whose raw value is exactly `raw`; none for any other text.
std::optional<SidebarGroup> sidebarGroupFromRawValue(std::string_view raw);
/// The display title ("Workspace"); the sidebar shows it in capitals.
std::string_view title(SidebarGroup group);

/// Settings and Account replace the whole shell instead of showing in the detail pane.
bool isSettingsTakeover(SidebarSection section);
/// Sections whose screens are always shown disabled beneath the "Coming Soon" card.
bool isComingSoon(SidebarSection section);

} // namespace sayvelo
