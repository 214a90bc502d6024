// The application's dictation panel shows its coordinator.
#include "WindowTestSupport.hpp"

#include <App/AppEnvironment.hpp>
#include <App/SayveloApp.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace sayvelo {
namespace {

// Starts the whole application on temporary folders and checks that its floating panel holds a
// view in the same state as the environment's coordinator, and that the panel stays hidden while
// nothing is being dictated.
TEST(ApplicationDictationPanel, FollowsTheEnvironmentsCoordinator)
{
    test::qtTestApplication();
    test::TempDir folders;
    std::filesystem::create_directory(folders.path() / "run");
    // The XDG rules want the runtime directory to be open to its owner alone.
    std::filesystem::permissions(folders.path() / "run", std::filesystem::perms::owner_all);
    // The variables are set before the application is built, so it never looks in the user's real
    // folders.
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    test::ScopedEnv run{"XDG_RUNTIME_DIR", (folders.path() / "run").c_str()};

    SayveloApp app;
    auto *panel = dynamic_cast<DictationOverlayPanel *>(&app.env().floatingPanel());
    ASSERT_NE(panel, nullptr);
    auto *view = panel->panel().findChild<DictationOverlayView *>();
    ASSERT_NE(view, nullptr) << "the panel shows nothing";
    EXPECT_EQ(view->state(), app.env().coordinator().state());
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
} // namespace sayvelo
