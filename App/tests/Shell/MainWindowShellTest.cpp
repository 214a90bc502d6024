// The application's main window hosts the shell over the real composition root.
#include "Main/MainShell.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/ProfileBlock.hpp"

#include "WindowTestSupport.hpp"

#include <App/AppEnvironment.hpp>
#include <App/AppPlatform.hpp>
#include <App/MainWindow.hpp>

#include <Core/ManualMainQueue.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(MainWindowShell, TheMainWindowShowsTheShellWithoutABackgroundOfItsOwn)
{
    test::TempDir folders;
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    ManualMainQueue queue;
    AppPlatform platform;
    AppEnvironment env(queue, platform);

    MainWindow window(env);
    auto *shell = qobject_cast<MainShell *>(window.centralWidget());
    ASSERT_NE(shell, nullptr);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_GE(window.minimumSizeHint().width(), 900);
    EXPECT_EQ(shell->model().selection(), SidebarSection::Home);
    // No account backend: the account block reads signed out and offline.
    auto *profile = shell->sidebar()->findChild<ProfileBlock *>();
    EXPECT_EQ(profile->emailLine(), QStringLiteral("Sign in"));
    EXPECT_EQ(profile->statusLine(), QStringLiteral("Offline"));
    test::saveScreenshot(window, QStringLiteral("main-window"));
}

} // namespace
} // namespace sayvelo
