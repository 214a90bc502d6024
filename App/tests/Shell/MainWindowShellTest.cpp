// The application's main window hosts the shell over the real composition root.
#include "Main/MainShell.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/ProfileBlock.hpp"

#include "ApplicationFolders.hpp"
#include "WindowTestSupport.hpp"

#include <App/AppEnvironment.hpp>
#include <App/AppPlatform.hpp>
#include <App/MainWindow.hpp>

#include <Core/ManualMainQueue.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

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

// What is on screen is what the window paints now: nothing of an earlier page stays, and a
// page looks the same after every other page as it did when it was shown first.
TEST(MainWindowShell, EachComingSoonPageShowsOnlyItsOwnDimmedScreen)
{
    test::qtTestApplication();
    test::ApplicationFolders folders;
    ManualMainQueue queue;
    AppPlatform platform;
    AppEnvironment env(queue, platform);
    MainWindow window(env);
    auto *shell = qobject_cast<MainShell *>(window.centralWidget());
    window.resize(1080, 720);
    test::activate(window);
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            queue.runUntilIdle();
            test::testAnimationClock().advance(2.0);
            QCoreApplication::processEvents();
        }
    };
    using S = SidebarSection;
    const S wrapped[] = {S::Notes, S::Upload, S::Dictionary, S::Integrations, S::Models};
    // Each page first after Home, then after every other page and the settings takeover with
    // its About pane (whose picture is large).
    std::vector<S> visits = {S::Home};
    for (S page : wrapped) {
        visits.push_back(page);
    }
    for (S page : wrapped) {
        for (S before : wrapped) {
            if (before != page) {
                visits.push_back(before);
            }
        }
        visits.push_back(S::Settings);
        visits.push_back(page);
    }
    std::map<S, QImage> firstShown;
    for (std::size_t i = 0; i < visits.size(); ++i) {
        const S section = visits[i];
        shell->model().select(section);
        settle();
        if (section == S::Settings) {
            shell->findChild<QAbstractButton *>(QStringLiteral("settingsTab_about"))->click();
            settle();
            continue;
        }
        const QImage shown = test::shownPixels(window).convertToFormat(QImage::Format_RGB32);
        const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == painted) << "leftovers on visit " << i << " to " << rawValue(section);
        if (!isComingSoon(section)) {
            continue;
        }
        const auto [first, isFirst] = firstShown.try_emplace(section, shown);
        if (!isFirst) {
            EXPECT_TRUE(shown == first->second) << "visit " << i << " to " << rawValue(section);
        }
        if (std::find(visits.begin() + i + 1, visits.end(), section) == visits.end()) {
            const auto name = rawValue(section);
            test::saveImage(shown, QStringLiteral("coming-soon-") +
                                       QString::fromUtf8(name.data(), qsizetype(name.size())));
        }
    }
}

} // namespace
} // namespace sayvelo
