// The application object under the test X server: start-up, alerts, activation, windows, tray.
#include "WindowTestSupport.hpp"

#include <App/AppDelegate.hpp>
#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <App/TrayItem.hpp>

#include <App/AppEnvironment.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Permissions/PermissionsCoordinator.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace sayvelo {
namespace {

/// Private XDG folders for one application object.
class SayveloAppTest : public ::testing::Test {
protected:
    SayveloAppTest()
    {
        test::qtTestApplication();
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        // A returning user: the first-run wizard would sit over the main window as a sheet.
        SettingsStore settings(std::make_unique<SystemDefaultsStore>(folders.path() / "config" /
                                                                     "sayvelo" / "settings.json"),
                               std::make_unique<InMemoryKeychainStore>());
        settings.set(SettingKeys::onboardingCompleted(), true);
    }
    std::filesystem::path runtime() const { return folders.path() / "run"; }

    test::TempDir folders;
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    test::ScopedEnv run{"XDG_RUNTIME_DIR", (folders.path() / "run").c_str()};
    // The application registers with its cloud at start-up: never the real one from a test.
    test::ScopedEnv cloud{"CloudBaseURL", "http://127.0.0.1:1"};
};

std::vector<std::string> startupLines(const LogCapture &capture)
{
    std::vector<std::string> lines;
    for (const auto &line : capture.lines()) {
        if (line.message.rfind("startup.", 0) == 0) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

TEST_F(SayveloAppTest, StartupStepsAreLoggedInOrderOnceAlsoWithASecondMainWindow)
{
    LogCapture capture;
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    auto *second = app.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    QTest::qWait(50);

    const std::vector<std::string> expected = {
        "startup.step job=crashReporting", "startup.step job=legacyImport",
        "startup.step job=dictation",      "startup.step job=semanticIndex",
        "startup.step job=cloudBootstrap", "startup.step job=normalizeIDs",
        "startup.step job=autoSyncTriggers", "startup.step job=accountSession",
        "startup.done"};
    EXPECT_EQ(startupLines(capture), expected) << capture.joined();
    EXPECT_EQ(app.mainWindows().size(), 2u);
}

TEST_F(SayveloAppTest, UnwritableDataFolderGivesOneErrorOneAlertAndAMemoryDatabase)
{
    folders.write("data", "a file where the data folder belongs");
    LogCapture capture;
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    app.openMainWindow();
    QTest::qWait(50);

    EXPECT_TRUE(app.env().isDatabaseInMemory());
    int errors = 0;
    for (const auto &line : capture.lines()) {
        // The unreachable cloud's registration failure is the cloud client's own report.
        if (line.category != "CloudService") {
            errors += line.level >= spdlog::level::err ? 1 : 0;
        }
    }
    EXPECT_EQ(errors, 1) << capture.joined();
    const auto &alerts = app.platform().shownAlertsForTesting();
    ASSERT_EQ(alerts.size(), 1u);
    ASSERT_TRUE(alerts[0]);
    EXPECT_TRUE(alerts[0]->isVisible());
    EXPECT_EQ(alerts[0]->parentWidget(), app.mainWindows().front());
    EXPECT_TRUE(alerts[0]->text().contains("will be gone when Sayvelo quits"));
    test::saveScreenshot(*alerts[0], "database-alert");
}

TEST_F(SayveloAppTest, EachActivationRaisesThePermissionsTick)
{
    SayveloApp app;
    const int before = app.env().permissions().tick();
    for (int i = 0; i < 3; ++i) {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    }
    EXPECT_EQ(app.env().permissions().tick(), before + 3);
}

TEST_F(SayveloAppTest, MainWindowOpensAtItsDefaultSizeWithTheCommands)
{
    SayveloApp app;
    app.launch(std::nullopt, {});
    auto *window = app.mainWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    EXPECT_EQ(window->windowTitle(), "Sayvelo");
    EXPECT_EQ(window->size(), QSize(1080, 720));
    window->resize(400, 300);
    EXPECT_GE(window->width(), 900);
    EXPECT_GE(window->height(), 600);
    window->resize(1080, 720);

    auto *toggle = window->toggleDictationAction();
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Space));
    EXPECT_EQ(toggle->shortcutContext(), Qt::WindowShortcut);
    // The screens load their data once the start-up jobs have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    QTest::qWait(300);
    test::saveScreenshot(*window, "main-window");

    // Closing only hides the window; the tray brings it back.
    window->close();
    EXPECT_FALSE(window->isVisible());
    app.trayItem().menu()->findChild<QAction *>("trayOpenMainWindow")->trigger();
    EXPECT_TRUE(window->isVisible());

    auto *menu = app.trayItem().menu();
    QStringList texts;
    for (auto *action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{"Toggle Dictation", "Open Sayvelo", "About Sayvelo",
                                  "Quit Sayvelo"}));
    menu->popup(QPoint(200, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    test::saveScreenshot(*menu, "tray-menu");
    menu->hide();

    app.showAboutPanel();
    auto *about = window->findChild<QMessageBox *>("aboutPanel");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "Sayvelo");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    test::saveScreenshot(*about, "about-panel");
}

// A connection from another user is closed unread; tests cannot switch users, so the server's
// uid comparison refuses this user instead.
TEST_F(SayveloAppTest, RequestFromARefusedPeerIsNotRouted)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    app.launch(socket, {}, [](uid_t) { return false; });
    ASSERT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(std::filesystem::status(socket).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    EXPECT_TRUE(SingleInstance::forward(socket, {{"sayvelo://billing"}},
                                        SingleInstance::sameUserOnly()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.contains("instance.refused"); }, 5000));
    QTest::qWait(50);
    EXPECT_FALSE(capture.contains("routeURL")) << capture.joined();
}

TEST_F(SayveloAppTest, ForwardedAddressIsRoutedWithoutItsQuery)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    app.launch(socket, {});
    EXPECT_TRUE(SingleInstance::forward(socket, {{"sayvelo://billing?x=1"}},
                                        SingleInstance::sameUserOnly()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return capture.contains("routeURL: billing callback sayvelo://billing"); }, 5000));
    EXPECT_FALSE(capture.contains("?x=1")) << capture.joined();
}

TEST_F(SayveloAppTest, AltSpaceInTheWindowTogglesDictationAsTheTrayDoes)
{
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    auto *window = app.mainWindows().front();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto &coordinator = app.env().coordinator();
    using Kind = DictationState::Kind;
    ASSERT_TRUE(coordinator.state().is(Kind::Idle));

    QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.state().is(Kind::Idle); }, 10000));

    // The tray's toggle finishes what the shortcut began.
    app.trayItem().menu()->findChild<QAction *>("trayToggleDictation")->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !coordinator.state().is(Kind::WarmingUp) &&
                   !coordinator.state().is(Kind::Recording);
        },
        10000));
}

// A later launch without an address is the desktop's way of asking for the window again.
TEST_F(SayveloAppTest, ReopenRequestBringsTheClosedMainWindowBack)
{
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    app.launch(socket, {});
    auto *window = app.mainWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->close();
    ASSERT_FALSE(window->isVisible());

    EXPECT_TRUE(SingleInstance::forward(socket, {}, SingleInstance::sameUserOnly()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    EXPECT_EQ(app.mainWindows().size(), 1u);
}

} // namespace
} // namespace sayvelo
