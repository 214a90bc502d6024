// Which window "Open Sayvelo" brings forward.
#include <Windows/WindowRegistry.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

// Tests the registry without real windows: each entry gets a callback that records its name, so
// the raised list shows which windows were brought forward and in what order. The callback holds
// its own copy of the name, because it runs after add has returned.
class WindowRegistryTest : public ::testing::Test {
protected:
    WindowRegistry::WindowId add(WindowKind kind, std::string name)
    {
        return registry.add(kind, [this, name] { raised.push_back(name); });
    }

    WindowRegistry registry;
    std::vector<std::string> raised;
};

// The panel is skipped despite being first. Settings wins by order of registration, and main takes
// over only once settings is removed.
TEST_F(WindowRegistryTest, TheFirstWindowThatCanBecomeMainIsBroughtForward)
{
    add(WindowKind::Panel, "overlay");
    const auto settings = add(WindowKind::Normal, "settings");
    add(WindowKind::Normal, "main");
    EXPECT_TRUE(registry.bringFirstMainWindowForward());
    EXPECT_EQ(raised, (std::vector<std::string>{"settings"}));

    registry.remove(settings);
    EXPECT_TRUE(registry.bringFirstMainWindowForward());
    EXPECT_EQ(raised, (std::vector<std::string>{"settings", "main"}));
}

// With no candidate, the call reports false and runs none of the callbacks.
TEST_F(WindowRegistryTest, NothingHappensWhenNoWindowCanBecomeMain)
{
    add(WindowKind::Panel, "overlay");
    add(WindowKind::Popup, "tray panel");
    add(WindowKind::Tool, "preview");
    EXPECT_FALSE(registry.bringFirstMainWindowForward());
    EXPECT_TRUE(raised.empty());
}

TEST(WindowKind, OnlyNormalWindowsAndDialogsCanBecomeMain)
{
    EXPECT_TRUE(canBecomeMain(WindowKind::Normal));
    EXPECT_TRUE(canBecomeMain(WindowKind::Dialog));
    EXPECT_FALSE(canBecomeMain(WindowKind::Popup));
    EXPECT_FALSE(canBecomeMain(WindowKind::Tool));
    EXPECT_FALSE(canBecomeMain(WindowKind::Panel));
}

} // namespace
} // namespace sayvelo
