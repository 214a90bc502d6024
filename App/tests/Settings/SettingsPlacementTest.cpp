// Where the Settings window opens under a real window manager: centred over the main window
// wherever that stands, or on the screen when none is shown; and Ctrl+W closes it.
#include "ApplicationFolders.hpp"
#include "OpenboxSession.hpp"
#include "WindowTestSupport.hpp"

#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <App/TrayItem.hpp>
#include <App/WindowPlacement.hpp>
#include <Settings/SettingsRootView.hpp>
#include <Settings/SettingsWindow.hpp>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Failure messages show rectangles and points as numbers.
inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QPoint &p, std::ostream *out)
{
    *out << p.x() << "," << p.y();
}
QT_END_NAMESPACE

namespace sayvelo {
namespace {

constexpr int kDeadline = test::kWindowWaitMs;

TEST(WindowPlacement, CentresTheFrameOverItsAnchorInsideTheFreeArea)
{
    struct Case {
        const char *name;
        QSize frame;
        std::optional<QRect> anchor;
        QRect available;
        QPoint expected;
    };
    const QRect small(0, 0, 1280, 800);
    const QRect large(0, 0, 1920, 1080);
    const QSize settings(822, 661);
    const Case cases[] = {
        // The main window where a window manager centres it: over its middle, not at (0, 0).
        {"main window centred, 1280x800", settings, QRect(99, 29, 1082, 741), small, {229, 69}},
        {"main window centred, 1920x1080", settings, QRect(419, 169, 1082, 741), large, {549, 209}},
        {"main window in a corner", settings, QRect(0, 0, 1082, 741), large, {130, 40}},
        {"no main window", settings, std::nullopt, small, {229, 69}},
        {"no main window, top panel", settings, std::nullopt, QRect(0, 32, 1280, 768), {229, 85}},
        // Kept inside the free area when the main window stands partly outside it.
        {"past the right edge", settings, QRect(1500, 300, 1082, 741), large, {1098, 340}},
        {"above the top", settings, QRect(100, -200, 1082, 741), large, {230, 0}},
        {"larger than the free area", QSize(1400, 900), QRect(0, 0, 1082, 741), small, {0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(centredFramePosition(c.frame, c.anchor, c.available), c.expected) << c.name;
    }
}

/// The application on a desktop with openbox, which places windows as a user's desktop does.
class SettingsPlacementTest : public test::OpenboxTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenboxTest::SetUp());
        test::qtTestApplication();
        app = std::make_unique<SayveloApp>();
        app->launch(std::nullopt, {});
        window = app->mainWindows().front();
        ASSERT_TRUE(framed(*window)) << "the main window never came on screen";
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsWindow *settingsWindow() const
    {
        return qobject_cast<SettingsWindow *>(app->settingsWindow());
    }

    /// The Settings window opened by `open`, once it is on screen.
    SettingsWindow *opened(const std::function<void()> &open)
    {
        open();
        SettingsWindow *settings = settingsWindow();
        EXPECT_NE(settings, nullptr);
        if (settings && !framed(*settings)) {
            ADD_FAILURE() << "the Settings window never came on screen";
            return nullptr;
        }
        return settings;
    }

    test::ApplicationFolders folders;
    std::unique_ptr<SayveloApp> app;
    MainWindow *window = nullptr;
};

// Opened from the main window, wherever the window manager or the user put that, the window
// stands over its middle; brought forward again, it stays where the user moved it.
TEST_F(SettingsPlacementTest, OpensCentredOverTheMainWindowWhereverItStands)
{
    struct Case {
        const char *name;
        std::optional<QPoint> mainAt; // where the user moved the main window, if anywhere
    };
    const Case cases[] = {{"where the window manager put it", std::nullopt},
                          {"moved to the top-left corner", QPoint(0, 0)},
                          {"moved to the right", QPoint(190, 50)}};
    for (const auto &c : cases) {
        if (c.mainAt) {
            window->move(*c.mainAt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() == *c.mainAt; }, kDeadline))
                << c.name << ": the main window stands at "
                << testing::PrintToString(window->pos());
        }
        test::activate(*window);
        SettingsWindow *settings = opened([this] { window->settingsAction()->trigger(); });
        ASSERT_NE(settings, nullptr) << c.name;
        expectCentredOver(settings->frameGeometry(), window->frameGeometry(), 0, c.name);
        if (!c.mainAt) {
            saveDesktop(QStringLiteral("settings-window-over-main-window"));
        }
        QPointer<SettingsWindow> closing = settings;
        settings->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(closing) << c.name;
    }

    SettingsWindow *settings = opened([this] { window->settingsAction()->trigger(); });
    ASSERT_NE(settings, nullptr);
    const QPoint movedTo(40, 30);
    settings->move(movedTo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->pos() == movedTo; }, kDeadline));
    test::activate(*window);
    window->settingsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, kDeadline));
    EXPECT_EQ(settings->pos(), movedTo) << "an open window is brought forward as it stands";
}

// With the main window closed to the tray, the tray's entry opens it in the middle of the screen.
TEST_F(SettingsPlacementTest, WithoutAMainWindowShownItOpensInTheMiddleOfTheScreen)
{
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kDeadline));
    QAction *entry = app->trayItem().menu()->findChild<QAction *>(QStringLiteral("traySettings"));
    ASSERT_NE(entry, nullptr);
    SettingsWindow *settings = opened([entry] { entry->trigger(); });
    ASSERT_NE(settings, nullptr);
    // Before it is framed its frame's thickness is not known: the title bar may push it down.
    const QRect frame = settings->frameGeometry();
    expectCentredOver(frame, QGuiApplication::primaryScreen()->availableGeometry(),
                      frame.height() - settings->height(), "no main window");
}

// Ctrl+W closes it, also while a text field has the keyboard; the main window stays.
TEST_F(SettingsPlacementTest, CtrlWClosesTheSettingsWindowOnly)
{
    QPointer<SettingsWindow> settings = opened([this] { window->settingsAction()->trigger(); });
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->closeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    settings->root()->select(SettingsTab::LLMs);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, kDeadline));
    auto *field = settings->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, kDeadline));

    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(settings) << "Ctrl+W left the Settings window open";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->settingsWindow(), nullptr);
}

} // namespace
} // namespace sayvelo
