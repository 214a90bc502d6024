// The tray's quick-actions panel on the offscreen platform, its placement and window kinds.
#include "HomeTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <Tray/QtWindowRegistry.hpp>
#include <Tray/QuickActionsPanel.hpp>
#include <Tray/TrayQuickActions.hpp>

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>


namespace sayvelo {
namespace {

// Shows the real panel and windows on Qt's offscreen platform, sets states on a fake control, and
// reads the resulting labels, buttons and signals back through object names. Each test calls
// qtTestApplication first, because Qt widgets need an application object. The later tests cover
// how windows are classed by their flags, which one is brought forward, and where the panel is
// placed on the screen. The button lookup here returns null when no dictation button is showing,
// so callers must check it or know that one is.
PillButton *visibleDictationButton(QuickActionsPanel &panel)
{
    for (auto *button : panel.findChildren<PillButton *>("dictationButton")) {
        // Asks whether the button itself was hidden, not whether it is on screen, so the answer
        // does not depend on the panel being shown.
        if (!button->isHidden()) {
            return button;
        }
    }
    return nullptr;
}

// The first row sets the state the control already has, which sends no notification, so it checks
// what the panel shows from the start.
TEST(QuickActionsPanel, ShowsEachStateWithItsDotAndButton)
{
    test::qtTestApplication();
    test::FakeDictationControl dictation;
    QuickActionsPanel panel(dictation, std::string("1.4.2"));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, test::kWindowWaitMs));
    EXPECT_EQ(panel.width(), 260);
    EXPECT_EQ(panel.findChild<QLabel *>("versionLabel")->text(), "v1.4.2");

    struct Case {
        DictationState state;
        QString label;
        ColorToken dot;
        QString button;
        PillButton::Style style;
    };
    const Case cases[] = {
        {DictationState::idle(), "Ready", SayveloColor::muted, "Start dictation",
         PillButton::Style::Primary},
        {DictationState::recording(), "Recording…", SayveloColor::recording, "Stop dictation",
         PillButton::Style::Destructive},
        {DictationState::transcribing(), "Transcribing…", SayveloColor::accent, "Stop dictation",
         PillButton::Style::Destructive},
        {DictationState::pasting(), "Pasting…", SayveloColor::sayveloDeep, "Stop dictation",
         PillButton::Style::Destructive},
        {DictationState::error("No microphone"), "Error: No microphone", SayveloColor::recording,
         "Start dictation", PillButton::Style::Primary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        dictation.setState(c.state);
        EXPECT_EQ(panel.findChild<QLabel *>("stateLabel")->text(), c.label);
        // Looked up again for each state, since a different button may be the one showing.
        auto *button = visibleDictationButton(panel);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->title(), c.button);
        EXPECT_EQ(button->pillStyle(), c.style);
        EXPECT_EQ(QuickActionsPanel::dotColor(panel.model().presentation().dotColor), c.dot);
    }

    const int before = dictation.toggles;
    // Aims at the centre of the capsule rather than of the widget, so the click lands inside the
    // pill's own shape.
    QTest::mouseClick(visibleDictationButton(panel), Qt::LeftButton, {},
                      visibleDictationButton(panel)->capsuleRect().center().toPoint());
    EXPECT_EQ(dictation.toggles, before + 1);

    // Leaves the error state of the last row, so the screenshot shows the panel ready.
    dictation.setState(DictationState::idle());
    QApplication::processEvents();
    test::saveScreenshot(panel, "quick-actions");
}

// Quitting only sends a signal: the panel stays up after both requests, which is why the open
// button can still be clicked. Opening the main window sends its signal and also hides the panel.
TEST(QuickActionsPanel, QuitButtonAndCtrlQAskToQuitAndOpenClosesThePanel)
{
    test::qtTestApplication();
    test::FakeDictationControl dictation;
    QuickActionsPanel panel(dictation, std::string("1.4.2"));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, test::kWindowWaitMs));
    int quits = 0;
    int opens = 0;
    QObject::connect(&panel, &QuickActionsPanel::quitRequested, [&] { ++quits; });
    QObject::connect(&panel, &QuickActionsPanel::openMainWindowRequested, [&] { ++opens; });

    QTest::mouseClick(panel.findChild<QPushButton *>("quitButton"), Qt::LeftButton);
    // Sent to the window rather than to a widget, so the shortcut does not depend on which control
    // has focus.
    QTest::keyClick(panel.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);

    auto *open = panel.findChild<PillButton *>("openMainWindowButton");
    QTest::mouseClick(open, Qt::LeftButton, {}, open->capsuleRect().center().toPoint());
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(panel.isVisible());
}

TEST(QuickActionsPanel, WithoutAVersionTheFooterIsEmpty)
{
    test::qtTestApplication();
    test::FakeDictationControl dictation;
    QuickActionsPanel panel(dictation, std::nullopt);
    EXPECT_EQ(panel.findChild<QLabel *>("versionLabel")->text(), "");
}

// The kinds are read from window flags alone; none of these widgets is shown. A plain window
// becomes a Panel once it refuses focus.
TEST(QtWindowRegistry, KindsFollowTheWindowFlags)
{
    test::qtTestApplication();
    QWidget normal;
    QDialog dialog;
    QWidget popup(nullptr, Qt::Popup);
    QWidget tool(nullptr, Qt::Tool);
    QWidget panel(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(QtWindowRegistry::kindOf(&normal), WindowKind::Normal);
    EXPECT_EQ(QtWindowRegistry::kindOf(&dialog), WindowKind::Dialog);
    EXPECT_EQ(QtWindowRegistry::kindOf(&popup), WindowKind::Popup);
    EXPECT_EQ(QtWindowRegistry::kindOf(&tool), WindowKind::Tool);
    EXPECT_EQ(QtWindowRegistry::kindOf(&panel), WindowKind::Panel);
}

// The overlay is shown first but is a tool window, so it is passed over. Settings was shown before
// main, and being hidden does not cost it its place: it is the one made visible again.
TEST(QtWindowRegistry, OpenBringsForwardTheFirstShownWindowThatCanBecomeMain)
{
    test::qtTestApplication();
    QtWindowRegistry windows;
    QWidget overlay(nullptr, Qt::Tool);
    overlay.show();
    auto settings = std::make_unique<QWidget>();
    settings->show();
    QWidget main;
    main.show();
    settings->hide();
    ASSERT_TRUE(windows.bringFirstMainWindowForward());
    EXPECT_TRUE(settings->isVisible());

    // A window that is gone leaves the registry.
    settings.reset();
    // Hidden first, so that being visible afterwards proves the registry showed it.
    main.hide();
    ASSERT_TRUE(windows.bringFirstMainWindowForward());
    EXPECT_TRUE(main.isVisible());
}

// An icon with geometry wins over the pointer. At the top, the panel goes below the icon at y 24,
// and x 1100 is pulled back to 1280 - 260 = 1020 to fit. At the bottom there is no room below, so
// it goes above: 776 - 220 = 556. Without an icon it opens at the pointer, held to 1020 and 800 -
// 220 = 580 near the corner.
TEST(TrayQuickActions, PanelSitsAtTheIconOrElseAtThePointer)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(260, 220);
    struct Case {
        const char *name;
        QRect icon;
        QPoint pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {"icon at the top", QRect(1100, 0, 24, 24), QPoint(5, 5), QPoint(1020, 24)},
        {"icon at the bottom", QRect(600, 776, 24, 24), QPoint(5, 5), QPoint(600, 556)},
        {"no tray geometry", QRect(), QPoint(300, 200), QPoint(300, 200)},
        {"pointer near the corner", QRect(), QPoint(1270, 790), QPoint(1020, 580)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayQuickActions::panelPosition(c.icon, c.pointer, panel, screen), c.expected);
    }
}

} // namespace
} // namespace sayvelo
