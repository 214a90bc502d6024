// The tray icon and its quick-actions panel against a real tray host on the test X server.
#include "HomeTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <App/TrayItem.hpp>
#include <Tray/QtWindowRegistry.hpp>
#include <Tray/QuickActionsPanel.hpp>
#include <Tray/TrayQuickActions.hpp>

#include <Core/Log.hpp>

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Runs the tray icon and its panel on an X server, first with no tray host and then with one
// started as a child process. The application object is made on first use, shared by the tests and
// never deleted. Each test builds its own tray item, registry and actions, then emits the icon's
// activated signal itself in place of a real click.
QApplication &application()
{
    // Qt keeps references to argc and argv, so they must live as long as the application does.
    static int argc = 1;
    static char name[] = "HomeTrayTests";
    static char *argv[] = {name, nullptr};
    static auto *app = [] {
        auto *made = new QApplication(argc, argv);
        // Otherwise closing the last window, such as the panel, would make Qt quit the
        // application.
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *app;
}

class TrayQuickActionsX11Test : public ::testing::Test {
protected:
    TrayQuickActionsX11Test() { application(); }
    // Stops the host even when a test fails midway, so that it does not linger into a test that
    // expects no tray.
    ~TrayQuickActionsX11Test() override
    {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
    }

    // A small standalone tray along the top edge of the screen.
    bool startTrayHost()
    {
        host.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "24", "--SetDockType", "false", "--expand", "true"});
        // A started process is not yet a tray, so this also waits until Qt finds one available.
        return host.waitForStarted(test::kWindowWaitMs) &&
               QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                               test::kWindowWaitMs);
    }

    QProcess host;
    test::FakeDictationControl dictation;
};

TEST_F(TrayQuickActionsX11Test, WithoutATrayHostTheLaunchIsLoggedAndTheIconStillOpensThePanel)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // Must be in place before TrayQuickActions is built, since the missing tray is logged during
    // that construction.
    LogCapture capture;
    TrayItem tray;
    QtWindowRegistry windows;
    TrayQuickActions actions(tray, dictation, windows, std::string("1.0.0"));
    EXPECT_TRUE(capture.contains("tray.unavailable")) << capture.joined();

    // With no tray there is no icon position to open at, so the pointer is put at a known point on
    // the screen.
    QCursor::setPos(400, 300);
    Q_EMIT tray.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_NE(actions.panel(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(actions.panel(), test::kWindowWaitMs));
}

TEST_F(TrayQuickActionsX11Test, IconAppearsInTheTrayAndActivatingItShowsThePanelBesideIt)
{
    ASSERT_TRUE(startTrayHost()) << host.errorString().toStdString();
    LogCapture capture;
    TrayItem tray;
    QtWindowRegistry windows;
    TrayQuickActions actions(tray, dictation, windows, std::string("1.0.0"));
    EXPECT_FALSE(capture.contains("tray.unavailable"));
    // The icon has no geometry until the host has taken it in, so its rectangle is read only after
    // this wait.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !tray.icon()->geometry().isEmpty(); }, test::kWindowWaitMs));
    const QRect icon = tray.icon()->geometry();

    Q_EMIT tray.icon()->activated(QSystemTrayIcon::Trigger);
    auto *panel = actions.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, test::kWindowWaitMs));
    // The X server applies window moves asynchronously, so the position is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->geometry().top() >= icon.bottom(); },
                                test::kWindowWaitMs))
        << "panel at " << panel->geometry().top() << ", icon bottom " << icon.bottom();
    // QRect::bottom() is top plus height minus one, so a panel directly below a 24-pixel icon at
    // the top has its top at 24 against a bottom of 23. The tolerance covers that pixel and one
    // more.
    EXPECT_LE(std::abs(panel->geometry().top() - icon.bottom()), 2);
}

} // namespace
} // namespace sayvelo
