// The application's one Settings window: every way of opening it, and what it opens on.
#include "ApplicationFolders.hpp"
#include "WindowTestSupport.hpp"

#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <App/TrayItem.hpp>
#include <Settings/SettingsRootView.hpp>
#include <Settings/SettingsWindow.hpp>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Launches the whole application and opens Settings from the menu item, the shortcut, the tray
// menu and a second main window. The tests check through app->settingsWindow() that these all lead
// to one window, which is null while none is open. Closing that window deletes it by a deferred
// event, so the tests deliver such events by hand before they check that it has gone.
class SettingsWindowEntryTest : public ::testing::Test {
protected:
    SettingsWindowEntryTest()
    {
        // The Qt application must exist before the first widget is created.
        test::qtTestApplication();
        app = std::make_unique<SayveloApp>();
        app->launch(std::nullopt, {});
        window = app->mainWindows().front();
        // Makes the main window active, as the shortcut tests send their keys to it.
        test::activate(*window);
    }

    SettingsWindow *settingsWindow() const
    {
        return qobject_cast<SettingsWindow *>(app->settingsWindow());
    }

    /// The Settings windows among the top-level widgets that are still there.
    static int openSettingsWindows()
    {
        // Completes pending deletions first, so a window that was closed but not yet destroyed is
        // no longer among the widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int count = 0;
        for (auto *widget : QApplication::topLevelWidgets()) {
            count += qobject_cast<SettingsWindow *>(widget) && widget->isVisible() ? 1 : 0;
        }
        return count;
    }

    // Declared before the application, so it is set up first and is still there while the
    // application is destroyed.
    test::ApplicationFolders folders;
    std::unique_ptr<SayveloApp> app;
    // Owned by the application; it is valid only as long as that is.
    MainWindow *window = nullptr;
};

// Opened as a new user would look for it: the application menu's item and its shortcut.
TEST_F(SettingsWindowEntryTest, CtrlCommaOpensTheSettingsWindowOnAccountWithoutABackRow)
{
    QAction *item = window->settingsAction();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Settings\u2026"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    auto *appMenu = window->menuBar()->actions().front()->menu();
    EXPECT_TRUE(appMenu->actions().contains(item)) << "in the application menu";
    // Nothing is open before the key press, so the window found afterwards was opened by the
    // shortcut.
    EXPECT_EQ(settingsWindow(), nullptr);

    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    SettingsWindow *opened = settingsWindow();
    ASSERT_NE(opened, nullptr);
    // Waits until the window is on screen before its size and the title's position are measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened, test::kWindowWaitMs));
    EXPECT_TRUE(opened->isWindow());
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Sayvelo Settings"));
    EXPECT_EQ(opened->size(), QSize(820, 640));
    SettingsRootView *root = opened->root();
    EXPECT_EQ(root->model().selection(), SettingsTab::Account);
    EXPECT_EQ(root->backButton(), nullptr);
    auto *title = root->findChild<QLabel *>(QStringLiteral("settingsTitle"));
    // The title's top edge, converted to the root view's coordinates, lies 24 pixels below the top
    // of the view.
    EXPECT_EQ(title->mapTo(root, QPoint(0, 0)).y(), 24);
    // Moves the test's own animation clock on by a second, so the picture does not depend on how
    // fast the test runs.
    test::testAnimationClock().advance(1.0);
    test::saveScreenshot(*opened, QStringLiteral("settings-window"));
}

// Open, it is brought to the front as it stands; closed, it opens afresh on Account.
TEST_F(SettingsWindowEntryTest, EveryEntryBringsTheOneWindowForwardAndAClosedOneOpensAfresh)
{
    window->settingsAction()->trigger();
    // A QPointer turns null when the window is destroyed, which the check after close() relies on.
    QPointer<SettingsWindow> first = settingsWindow();
    ASSERT_TRUE(first);
    // A new window would start on Account, so finding General later shows that the same window
    // came back with its state.
    first->root()->select(SettingsTab::General);
    // Takes the focus away from Settings, so each entry has to bring it forward itself; the end of
    // the loop does the same for the next entry.
    test::activate(*window);

    struct Entry {
        const char *name;
        std::function<void()> open;
    };
    const Entry entries[] = {
        {"the menu item", [this] { window->settingsAction()->trigger(); }},
        {"Ctrl+,", [this] { QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier); }},
        {"the tray menu",
         [this] {
             app->trayItem()
                 .menu()
                 ->findChild<QAction *>(QStringLiteral("traySettings"))
                 ->trigger();
         }},
        {"a second main window's item",
         [this] { app->openMainWindow()->settingsAction()->trigger(); }},
    };
    for (const auto &entry : entries) {
        entry.open();
        // The same pointer as before, and a count of one below, rule out a second window beside
        // the first.
        EXPECT_EQ(settingsWindow(), first.data()) << entry.name;
        EXPECT_TRUE(QTest::qWaitForWindowActive(first, test::kWindowWaitMs)) << entry.name;
        EXPECT_EQ(first->root()->model().selection(), SettingsTab::General) << entry.name;
        EXPECT_EQ(openSettingsWindows(), 1) << entry.name;
        test::activate(*window);
    }

    first->close();
    // close() only schedules the deletion; without this the pointer would not be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "closing the window deletes it";
    EXPECT_EQ(openSettingsWindows(), 0);
    app->trayItem().menu()->findChild<QAction *>(QStringLiteral("traySettings"))->trigger();
    ASSERT_NE(settingsWindow(), nullptr);
    // General was showing when the window was closed, so Account proves that the selection is not
    // kept from one window to the next.
    EXPECT_EQ(settingsWindow()->root()->model().selection(), SettingsTab::Account);
    EXPECT_EQ(openSettingsWindows(), 1);
}

} // namespace
} // namespace sayvelo
