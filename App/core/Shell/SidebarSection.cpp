// Titles, symbols and groups of the main window's sections.
#include "Shell/SidebarSection.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

namespace {
// Gives the fixed facts about each sidebar section and group: raw value, title, symbol, grouping
// and two screen rules. Section facts sit in one constant record each, which info() selects and
// the small accessors read, while groups answer from switches of their own. The way back from text
// scans the arrays of all values and compares rawValue(), so there is no second table to keep in
// step. Nothing here changes at run time.
struct SectionInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    SidebarGroup group;
};

// Returns a reference to a static record, so the reference and the views inside it stay valid
// after the call. A new section needs a record and a case here, plus an entry in
// kAllSidebarSections.
const SectionInfo &info(SidebarSection section)
{
    // The raw texts must stay distinct, because the reverse lookup returns the first match.
    static const SectionInfo kHome{"home", "Home", "house", SidebarGroup::Workspace};
    static const SectionInfo kChat{"chat", "Chat", "bubble.left.and.bubble.right",
                                   SidebarGroup::Workspace};
    static const SectionInfo kNotes{"notes", "Notes", "note.text", SidebarGroup::Workspace};
    static const SectionInfo kUpload{"upload", "Upload", "square.and.arrow.up",
                                     SidebarGroup::Workspace};
    static const SectionInfo kDictionary{"dictionary", "Dictionary", "character.book.closed",
                                         SidebarGroup::Customise};
    static const SectionInfo kIntegrations{"integrations", "Integrations", "puzzlepiece.extension",
                                           SidebarGroup::Customise};
    static const SectionInfo kModels{"models", "Models", "shippingbox", SidebarGroup::Customise};
    static const SectionInfo kSettings{"settings", "Settings", "gearshape", SidebarGroup::System};
    static const SectionInfo kAccount{"account", "Account", "person.crop.circle",
                                      SidebarGroup::System};
    switch (section) {
    case SidebarSection::Home:
        return kHome;
    case SidebarSection::Chat:
        return kChat;
    case SidebarSection::Notes:
        return kNotes;
    case SidebarSection::Upload:
        return kUpload;
    case SidebarSection::Dictionary:
        return kDictionary;
    case SidebarSection::Integrations:
        return kIntegrations;
    case SidebarSection::Models:
        return kModels;
    case SidebarSection::Settings:
        return kSettings;
    case SidebarSection::Account:
        return kAccount;
    }
    // Reached only by a value without a case above, such as an integer cast to the enum.
    SAYVELO_UNREACHABLE("unknown sidebar section");
}
} // namespace

std::string_view rawValue(SidebarSection section)
{
    return info(section).raw;
}

// Tries the sections in array order: "chat" fails against "home", then matches the second entry
// and gives Chat. "Chat" or an empty text matches no record and gives none. A section left out of
// the array could not be found, even with a record.
std::optional<SidebarSection> sidebarSectionFromRawValue(std::string_view raw)
{
    for (SidebarSection section : kAllSidebarSections) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

std::string_view title(SidebarSection section)
{
    return info(section).title;
}

std::string_view systemImage(SidebarSection section)
{
    return info(section).symbol;
}

SidebarGroup group(SidebarSection section)
{
    return info(section).group;
}

// The raw value differs from the title only in its first letter, "workspace" against "Workspace",
// so a title passed to the reverse lookup finds nothing.
std::string_view rawValue(SidebarGroup group)
{
    switch (group) {
    case SidebarGroup::Workspace:
        return "workspace";
    case SidebarGroup::Customise:
        return "customise";
    case SidebarGroup::System:
        return "system";
    }
    SAYVELO_UNREACHABLE("unknown sidebar group");
}

std::optional<SidebarGroup> sidebarGroupFromRawValue(std::string_view raw)
{
    for (SidebarGroup group : kAllSidebarGroups) {
        if (rawValue(group) == raw) {
            return group;
        }
    }
    return std::nullopt;
}

std::string_view title(SidebarGroup group)
{
    switch (group) {
    case SidebarGroup::Workspace:
        return "Workspace";
    case SidebarGroup::Customise:
        return "Customise";
    case SidebarGroup::System:
        return "System";
    }
    SAYVELO_UNREACHABLE("unknown sidebar group");
}

// These two are also the whole System group, but the test names the sections, so adding another
// one to that group does not make it a takeover.
bool isSettingsTakeover(SidebarSection section)
{
    return section == SidebarSection::Settings || section == SidebarSection::Account;
}

// Both answers list their sections and there is no default, so a new section has to be placed on
// one side deliberately.
bool isComingSoon(SidebarSection section)
{
    switch (section) {
    case SidebarSection::Notes:
    case SidebarSection::Upload:
    case SidebarSection::Dictionary:
    case SidebarSection::Integrations:
    case SidebarSection::Models:
        return true;
    case SidebarSection::Home:
    case SidebarSection::Chat:
    case SidebarSection::Settings:
    case SidebarSection::Account:
        return false;
    }
    SAYVELO_UNREACHABLE("unknown sidebar section");
}

} // namespace sayvelo
