// The General pane over a real settings file: defaults, reloads and one key per control.
#include "SettingsTestSupport.hpp"

#include <Settings/GeneralPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace sayvelo {
namespace {

// Runs the General pane's model against a settings file in a temporary folder and compares the
// file before and after a change. The model reads its values on a worker, so a test has to settle
// the fixture after `load()` before it looks at them. Stored values are compared key by key as
// parsed JSON, which shows both that a control wrote its own key and that it left the others
// alone.
nlohmann::json storedFile(const test::SettingsFixture &fixture)
{
    return nlohmann::json::parse(test::TempDir::read(fixture.folder.file("settings.json")));
}

TEST(GeneralPaneModel, ShowsTheDefaultsWhenNothingIsStoredAndWritesNothingWhileLoading)
{
    test::SettingsFixture fixture;
    GeneralPaneModel model(*fixture.settings, fixture.worker);
    model.load();
    fixture.settle();
    EXPECT_EQ(model.values(), GeneralPaneModel::Values{});
    EXPECT_EQ(model.values().theme, "system");
    // Loading must not save the defaults; the file appears only once something has been set.
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.file("settings.json")));
}

// Every control is tried on a file that holds all seven keys away from their defaults and
// sets its own back: only that key changes.
TEST(GeneralPaneModel, EachControlWritesOnlyItsOwnKey)
{
    const struct {
        const char *key;
        std::function<void(GeneralPaneModel &)> change;
        nlohmann::json value;
    } cases[] = {
        {"ui.theme", [](GeneralPaneModel &m) { m.setTheme("dark"); }, "dark"},
        {"ui.autoHideOverlay", [](GeneralPaneModel &m) { m.setAutoHide(true); }, true},
        {"ui.launchAtLogin", [](GeneralPaneModel &m) { m.setLaunchAtLogin(false); }, false},
        {"ui.audioCuesEnabled", [](GeneralPaneModel &m) { m.setAudioCues(true); }, true},
        {"ui.pauseMediaOnDictation", [](GeneralPaneModel &m) { m.setPauseMedia(false); }, false},
        {"ui.autoPasteEnabled", [](GeneralPaneModel &m) { m.setAutoPaste(true); }, true},
        {"ui.keepTranscriptionInClipboard",
         [](GeneralPaneModel &m) { m.setKeepInClipboard(true); }, true},
    };
    for (const auto &c : cases) {
        test::SettingsFixture fixture;
        auto &settings = *fixture.settings;
        // "light" differs both from the default "system" and from the "dark" that the case sets,
        // so the write is sure to change the file.
        settings.set(SettingKeys::themePreference(), std::string("light"));
        for (const auto *key :
             {&SettingKeys::autoHideOverlay(), &SettingKeys::launchAtLogin(),
              &SettingKeys::audioCuesEnabled(), &SettingKeys::pauseMediaOnDictation(),
              &SettingKeys::autoPasteEnabled(), &SettingKeys::keepTranscriptionInClipboard()}) {
            // Stores the opposite of each default. A control that wrote back default values for
            // other keys would then be noticed.
            settings.set(*key, !key->defaultValue);
        }
        // Taken before the model exists, so anything that loading writes would count as a
        // difference too.
        const auto before = storedFile(fixture);
        GeneralPaneModel model(settings, fixture.worker);
        model.load();
        // The stored values have to be in the model before the control is used; otherwise the
        // change would start from the defaults.
        fixture.settle();
        c.change(model);
        fixture.settle();
        auto after = storedFile(fixture);
        EXPECT_NE(after[c.key], before[c.key]) << c.key;
        // The file keeps each value as a string of JSON text, so the expected value is searched
        // for in its dumped form: "dark" with its quotes, or a bare true or false.
        EXPECT_NE(after[c.key].get<std::string>().find(c.value.dump()), std::string::npos)
            << after[c.key];
        // Takes the changed key out of both copies, so that whatever is left has to be equal.
        after.erase(c.key);
        auto untouched = before;
        untouched.erase(c.key);
        EXPECT_EQ(after, untouched) << c.key;
    }
}

TEST(GeneralPaneModel, AChangeShowsAtOnceAndANewPaneShowsItAgain)
{
    test::SettingsFixture fixture;
    int changes = 0;
    {
        GeneralPaneModel model(*fixture.settings, fixture.worker);
        model.setOnChanged([&changes] { ++changes; });
        model.setTheme("dark");
        // Read straight after the setter, without settling: the pane does not wait for the worker
        // to show a change.
        EXPECT_EQ(model.values().theme, "dark");
        EXPECT_EQ(changes, 1);
    }
    // The first model is gone by now and the fixture was not settled in between, so the change has
    // to outlive the model that made it.
    GeneralPaneModel reopened(*fixture.settings, fixture.worker);
    reopened.load();
    fixture.settle();
    EXPECT_EQ(reopened.values().theme, "dark");
}

} // namespace
} // namespace sayvelo
