// Under a real window manager: the panels float above, on every workspace, and never take the
// keyboard from the focused window, also when clicked.
#include "OpenboxSession.hpp"
#include "WindowTestSupport.hpp"
#include "X11TestDriver.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

constexpr int kDeadline = test::kWindowWaitMs;

/// Openbox on the test's X server for the test program's run. It starts before the
/// application connects, as a desktop session's window manager would, since Qt reads what the
/// window manager supports once, when it connects.
class OverlayFocusTest : public test::QtApplicationTest {
protected:
    static void SetUpTestSuite() { s_openbox = new test::OpenboxSession(kDeadline); }

    static void TearDownTestSuite()
    {
        delete s_openbox;
        s_openbox = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(x.isOpen());
        ASSERT_TRUE(x.windowManagerRunning()) << "openbox did not start";
    }

    /// A window with a line edit that holds the keyboard focus.
    void showFocusedHelper()
    {
        auto *layout = new QVBoxLayout(&helper);
        layout->addWidget(edit);
        helper.setGeometry(100, 100, 300, 80);
        helper.show();
        helper.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&helper, kDeadline));
        ASSERT_TRUE(QTest::qWaitFor([&] { return x.inputFocus() == helper.winId(); }, kDeadline));
        edit->setFocus();
    }

    /// Waits until the window manager has taken the panel on (it set its workspace).
    bool managed(QWidget &panel)
    {
        return QTest::qWaitFor([&] { return x.desktop(panel.winId()).has_value(); }, kDeadline);
    }

    void expectHelperKeepsTheFocus(const char *when)
    {
        // Give a window manager that would move the focus the time to do it.
        QTest::qWait(200);
        EXPECT_EQ(x.inputFocus(), helper.winId()) << when;
        EXPECT_EQ(QApplication::activeWindow(), &helper) << when;
    }

    void click(QWidget &widget, QPoint at)
    {
        const QPoint global = widget.mapToGlobal(at);
        x.movePointer(global.x(), global.y());
        QTest::qWait(50);
        x.pressButton(true);
        QTest::qWait(50);
        x.pressButton(false);
    }

    static inline test::OpenboxSession *s_openbox = nullptr;
    test::X11TestDriver x;
    QWidget helper;
    QLineEdit *edit = new QLineEdit(&helper);
};

TEST_F(OverlayFocusTest, PanelsNeverTakeTheFocusAndCopyStillWorks)
{
    ASSERT_NO_FATAL_FAILURE(showFocusedHelper());

    DictationOverlayPanel dictation;
    dictation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dictation.panel(), kDeadline));
    ASSERT_TRUE(managed(dictation.panel()));
    expectHelperKeepsTheFocus("dictation panel shown");
    const auto state = x.netWmState(dictation.panel().winId());
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
    EXPECT_EQ(x.desktop(dictation.panel().winId()), 0xFFFFFFFFul) << "not on every workspace";

    ManualClock clock;
    ManualMainQueue queue;
    TranscriptionPreviewOverlay preview(queue, clock);
    const QString text = QString::fromUtf8("Pasted words — exactly these.");
    preview.show(text.toStdString(), 5s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview.panel(), kDeadline));
    ASSERT_TRUE(managed(preview.panel()));
    expectHelperKeepsTheFocus("preview shown");

    // A click on the card's background leaves it up and the focus where it was.
    click(preview.panel(), QPoint(190, 60));
    expectHelperKeepsTheFocus("preview clicked");
    EXPECT_TRUE(preview.panel().isVisible());

    auto *copy = preview.panel().findChild<QAbstractButton *>("previewCopy");
    ASSERT_NE(copy, nullptr);
    click(*copy, copy->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.panel().isVisible(); }, kDeadline))
        << "Copy did not close the card";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    expectHelperKeepsTheFocus("Copy clicked");

    x.type("typed42");
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->text() == "typed42"; }, kDeadline))
        << "the helper got: " << edit->text().toStdString();
}

TEST_F(OverlayFocusTest, TheUserDragsThePanelByItsBackground)
{
    ASSERT_NO_FATAL_FAILURE(showFocusedHelper());
    DictationOverlayPanel dictation;
    dictation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dictation.panel(), kDeadline));
    ASSERT_TRUE(managed(dictation.panel()));
    const QPoint before = dictation.panel().pos();

    const QPoint start = dictation.panel().mapToGlobal(QPoint(270, 20));
    x.movePointer(start.x(), start.y());
    QTest::qWait(50);
    x.pressButton(true);
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(20);
        x.movePointer(start.x() - 6 * step, start.y() - 10 * step);
    }
    QTest::qWait(50);
    x.pressButton(false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dictation.panel().pos() == before + QPoint(-60, -100); }, kDeadline))
        << "panel at " << dictation.panel().x() << "," << dictation.panel().y();
    expectHelperKeepsTheFocus("panel dragged");
}

} // namespace
} // namespace sayvelo
