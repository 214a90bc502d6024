// The settings tabs' raw values and the window's first tab, Back row and highlighted row.
#include <Settings/SettingsTab.hpp>
#include <Settings/SettingsWindowModel.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Pins the tabs' raw strings and checks the window's model without creating a widget. forEntry()
// turns the place Settings was opened from into a first tab and decides whether the back callback
// is kept. select() then moves the selection and reports it through the selection callback, and
// rows() describes the list with the selected tab marked.
TEST(SettingsTab, FromRawAcceptsExactlyTheNineCaseNames)
{
    // The match is exact: a capital letter, a trailing space or an empty string gives no tab.
    // "llms" is accepted, for example, while the title's spelling "LLMs" is not.
    const struct {
        const char *raw;
        std::optional<SettingsTab> tab;
    } cases[] = {
        {"account", SettingsTab::Account}, {"plans", SettingsTab::Plans},
        {"general", SettingsTab::General}, {"hotkeys", SettingsTab::Hotkeys},
        {"speech", SettingsTab::Speech},   {"llms", SettingsTab::LLMs},
        {"privacy", SettingsTab::Privacy}, {"system", SettingsTab::System},
        {"about", SettingsTab::About},     {"Privacy", std::nullopt},
        {"", std::nullopt},                {"privacy ", std::nullopt},
        {"LLMs", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SettingsTabs::fromRaw(c.raw), c.tab) << '"' << c.raw << '"';
    }
    // Goes the other way as well, so that each listed tab's raw value reads back as the same tab.
    for (SettingsTab tab : SettingsTabs::all()) {
        EXPECT_EQ(SettingsTabs::fromRaw(SettingsTabs::rawValue(tab)), tab);
    }
}

TEST(SettingsWindowModel, EachEntryOpensOnItsTabWithOrWithoutBack)
{
    // Account appears three times but has a Back row only when it is opened through
    // MainWindowAccount, so the tab alone does not decide it.
    const struct {
        SettingsEntry entry;
        SettingsTab tab;
        bool back;
    } cases[] = {
        {SettingsEntry::SettingsWindow, SettingsTab::Account, false},
        {SettingsEntry::MainWindowSettings, SettingsTab::General, true},
        {SettingsEntry::MainWindowAccount, SettingsTab::Account, true},
        {SettingsEntry::MainWindowDetail, SettingsTab::Account, false},
    };
    for (const auto &c : cases) {
        int backs = 0;
        const auto model = SettingsWindowModel::forEntry(c.entry, [&backs] { ++backs; });
        EXPECT_EQ(model.selection(), c.tab);
        EXPECT_EQ(model.hasBackRow(), c.back);
        // Called for entries without a Back row too, where it must do nothing: the callback passed
        // to forEntry() is then never run and the count stays 0.
        model.back();
        EXPECT_EQ(backs, c.back ? 1 : 0);
    }
}

TEST(SettingsWindowModel, ListsAllNineRowsInOrderWithExactlyTheSelectedOneHighlighted)
{
    SettingsWindowModel model(SettingsTab::General, nullptr);
    std::vector<SettingsTab> reported;
    model.setOnSelectionChanged([&reported](SettingsTab tab) { reported.push_back(tab); });
    // The model already starts on General, so the first round selects the tab that is showing; it
    // must still be reported.
    for (SettingsTab selected : {SettingsTab::General, SettingsTab::Privacy, SettingsTab::About}) {
        model.select(selected);
        const auto rows = model.rows();
        ASSERT_EQ(rows.size(), 9u);
        std::vector<std::string> titles;
        int highlighted = 0;
        for (const auto &row : rows) {
            titles.push_back(row.title);
            highlighted += row.isSelected ? 1 : 0;
            EXPECT_EQ(row.isSelected, row.tab == selected);
        }
        // The check on each row would also pass if the selected tab were missing from the list and
        // nothing were highlighted; the count rules that out.
        EXPECT_EQ(highlighted, 1);
        EXPECT_EQ(titles, (std::vector<std::string>{"Account", "Plans", "General", "Hotkeys",
                                                    "Speech", "LLMs", "Privacy", "System",
                                                    "About"}));
    }
    // Selecting the shown tab again still rebuilds its pane.
    EXPECT_EQ(reported, (std::vector{SettingsTab::General, SettingsTab::Privacy, SettingsTab::About}));
}

} // namespace
} // namespace sayvelo
