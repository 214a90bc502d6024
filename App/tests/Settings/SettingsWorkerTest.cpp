// The settings worker keeps the order of jobs and drops replies to panes that went away.
#include "SettingsTestSupport.hpp"

#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(SettingsWorker, WritesLandInTheOrderTheyWerePostedAndALaterLoadSeesTheLast)
{
    test::SettingsFixture fixture;
    auto &settings = *fixture.settings;
    for (const char *theme : {"dark", "light", "system", "dark", "light"}) {
        fixture.worker.post([&settings, value = std::string(theme)] {
            settings.set(SettingKeys::themePreference(), value);
        });
    }
    std::string loaded;
    WeakTokenFactory pane;
    fixture.worker.run([&settings] { return settings.get(SettingKeys::themePreference()); },
                       pane.token(), [&loaded](std::string value) { loaded = std::move(value); });
    fixture.settle();
    EXPECT_EQ(loaded, "light");
    EXPECT_EQ(fixture.reopen()->get(SettingKeys::themePreference()), "light");
}

TEST(SettingsWorker, AReplyToAPaneThatWentAwayIsDroppedButItsWriteStays)
{
    test::SettingsFixture fixture;
    auto &settings = *fixture.settings;
    bool replied = false;
    {
        WeakTokenFactory pane;
        fixture.worker.run([&settings] { settings.set(SettingKeys::launchAtLogin(), true); },
                           pane.token(), [&replied] { replied = true; });
        fixture.worker.waitUntilIdleForTesting();
    }
    fixture.queue.runUntilIdle();
    EXPECT_FALSE(replied);
    EXPECT_TRUE(fixture.reopen()->get(SettingKeys::launchAtLogin()));
}

} // namespace
} // namespace sayvelo
