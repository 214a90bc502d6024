// The main window's sections and groups: raw values, order, titles, symbols and groups.
#include "Shell/SidebarSection.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sayvelo {
namespace {

// Pins the tables behind the main window's sidebar: the raw strings of sections and groups, their
// order, titles and symbols, and the flags that set some sections apart. Parsing is checked with
// near misses as well as valid strings, and every section's raw value must parse back to that
// section. The flag test walks the full list, so a section flagged by mistake is found as surely
// as one left out.
TEST(SidebarSection, BuildsOnlyFromExactRawValues)
{
    struct Case {
        const char *raw;
        std::optional<SidebarSection> section;
    };
    // Matching neither folds case nor trims: "Home" and "home " with a trailing space both give no
    // section, as does an unknown name.
    const Case cases[] = {
        {"home", SidebarSection::Home},
        {"integrations", SidebarSection::Integrations},
        {"account", SidebarSection::Account},
        {"Home", std::nullopt},
        {"plans", std::nullopt},
        {"", std::nullopt},
        {"home ", std::nullopt},
    };
    for (const Case &c : cases) {
        // The quotes in the message make an empty string or a trailing space visible when a case
        // fails.
        EXPECT_EQ(sidebarSectionFromRawValue(c.raw), c.section) << '"' << c.raw << '"';
    }

    struct GroupCase {
        const char *raw;
        std::optional<SidebarGroup> group;
    };
    // Only the spelling with "s" is a raw value; "customize" gives no group.
    const GroupCase groups[] = {
        {"customise", SidebarGroup::Customise},
        {"workspace", SidebarGroup::Workspace},
        {"customize", std::nullopt},
        {"Customise", std::nullopt},
        {"", std::nullopt},
    };
    for (const GroupCase &c : groups) {
        EXPECT_EQ(sidebarGroupFromRawValue(c.raw), c.group) << '"' << c.raw << '"';
    }
}

TEST(SidebarSection, ListsNineSectionsInOrderWithDistinctIdentities)
{
    struct Row {
        const char *raw;
        const char *title;
        const char *symbol;
        SidebarGroup group;
    };
    // The row order is part of the expectation, since the loop below pairs row `i` with section
    // `i`.
    const Row expected[] = {
        {"home", "Home", "house", SidebarGroup::Workspace},
        {"chat", "Chat", "bubble.left.and.bubble.right", SidebarGroup::Workspace},
        {"notes", "Notes", "note.text", SidebarGroup::Workspace},
        {"upload", "Upload", "square.and.arrow.up", SidebarGroup::Workspace},
        {"dictionary", "Dictionary", "character.book.closed", SidebarGroup::Customise},
        {"integrations", "Integrations", "puzzlepiece.extension", SidebarGroup::Customise},
        {"models", "Models", "shippingbox", SidebarGroup::Customise},
        {"settings", "Settings", "gearshape", SidebarGroup::System},
        {"account", "Account", "person.crop.circle", SidebarGroup::System},
    };
    // Must stop the test on a mismatch: the loop indexes the section list by the length of this
    // table and could read past its end.
    ASSERT_EQ(kAllSidebarSections.size(), std::size(expected));
    std::set<std::string> identities;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const SidebarSection section = kAllSidebarSections[i];
        EXPECT_EQ(rawValue(section), expected[i].raw);
        EXPECT_EQ(title(section), expected[i].title);
        EXPECT_EQ(systemImage(section), expected[i].symbol);
        EXPECT_EQ(group(section), expected[i].group);
        EXPECT_EQ(sidebarSectionFromRawValue(rawValue(section)), section);
        identities.insert(std::string(rawValue(section)));
    }
    // A set drops duplicates, so nine entries from nine sections mean no two share a raw value.
    EXPECT_EQ(identities.size(), 9u);

    ASSERT_EQ(kAllSidebarGroups.size(), 3u);
    EXPECT_EQ(kAllSidebarGroups.front(), SidebarGroup::Workspace);
    EXPECT_EQ(kAllSidebarGroups.back(), SidebarGroup::System);
    EXPECT_EQ(title(SidebarGroup::Workspace), "Workspace");
    EXPECT_EQ(title(SidebarGroup::Customise), "Customise");
    EXPECT_EQ(title(SidebarGroup::System), "System");
}

TEST(SidebarSection, OnlyTheFiveUnfinishedSectionsAreComingSoon)
{
    std::set<SidebarSection> comingSoon;
    std::set<SidebarSection> takeover;
    for (SidebarSection section : kAllSidebarSections) {
        if (isComingSoon(section)) {
            comingSoon.insert(section);
        }
        if (isSettingsTakeover(section)) {
            takeover.insert(section);
        }
    }
    EXPECT_EQ(comingSoon,
              (std::set{SidebarSection::Notes, SidebarSection::Upload, SidebarSection::Dictionary,
                        SidebarSection::Integrations, SidebarSection::Models}));
    // These are the two sections the table above puts in the System group; Home and Chat are in
    // neither set.
    EXPECT_EQ(takeover, (std::set{SidebarSection::Settings, SidebarSection::Account}));
}

} // namespace
} // namespace sayvelo
