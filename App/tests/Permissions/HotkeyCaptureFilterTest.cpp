// Keys sent with XTest into a focused window reach the capture through the application filter.
#include "WindowTestSupport.hpp"

#include <Hotkeys/HotkeyCapture.hpp>
#include <Settings/HotkeyCaptureFilter.hpp>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: X11's macros must not reach the Qt headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

// Lets a unique_ptr own the connection. The deleter is not called for a null pointer, so a failed
// XOpenDisplay needs no check here.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

/// Sends key presses and releases through XTEST on a connection of the test's own.
class KeySender {
public:
    // A null name makes Xlib use $DISPLAY. The result is null when no server answers, so isOpen()
    // must be checked before the first key is sent, as SetUp does.
    KeySender() : m_display(XOpenDisplay(nullptr)) {}
    bool isOpen() const { return m_display != nullptr; }
    void press(KeySym keysym) { send(keysym, true); }
    void release(KeySym keysym) { send(keysym, false); }
    void tap(KeySym keysym)
    {
        press(keysym);
        release(keysym);
    }

private:
    // XTEST takes key codes, so the keysym is first looked up in the current keyboard map. Only
    // that one key is sent; a modifier must be pressed by a call of its own and stays down until
    // it is released.
    void send(KeySym keysym, bool isPress)
    {
        XTestFakeKeyEvent(m_display.get(), XKeysymToKeycode(m_display.get(), keysym),
                          isPress ? True : False, CurrentTime);
        // Sends the buffered request and waits until the server has handled it, so that keys
        // arrive in call order.
        XSync(m_display.get(), False);
    }
    std::unique_ptr<Display, DisplayCloser> m_display;
};

/// Lets Qt deliver events until `done()` holds or the deadline passes.
bool processUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Runs the Qt event loop while waiting. A plain sleep would leave the X events undelivered
        // and the condition could not come true.
        QTest::qWait(10);
    }
    return true;
}

class HotkeyCaptureFilterTest : public testing::Test {
protected:
    // The application must exist before the fixture is constructed, since the fixture has widgets
    // as members. QApplication keeps referring to argc and argv, hence the statics.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "HotkeyCaptureWindowsTests";
        static char *argv[] = {name, nullptr};
        static QApplication *application = new QApplication(argc, argv);
        (void)application;
    }

    void SetUp() override
    {
        ASSERT_TRUE(keys.isOpen()) << "an X display is needed";
        auto *layout = new QVBoxLayout(&dialog);
        field = new QLineEdit(&dialog);
        field->setObjectName("field");
        layout->addWidget(field);
        dialog.resize(300, 80);
        dialog.show();
        dialog.activateWindow();
        // XTEST keys go to whichever window has the focus, so no test may send a key before the
        // dialog is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, test::kWindowWaitMs));
        field->setFocus();
        // A capture that ends without a hotkey is recorded as "none", which tells it apart from
        // one that delivered nothing at all.
        capture.setOnFinalize([this](std::optional<HotkeySpec> spec) {
            delivered.push_back(spec ? spec->settingsString() : "none");
        });
    }

    KeySender keys;
    QDialog dialog;
    QLineEdit *field = nullptr;
    HotkeyCaptureFilter filter;
    // Built from the filter and therefore declared after it: members are destroyed in reverse
    // order, so the capture goes first and can still reach the filter.
    HotkeyCapture capture{filter};
    std::vector<std::string> delivered;
};

TEST_F(HotkeyCaptureFilterTest, RightAltIsCapturedAsRightOption)
{
    capture.start();
    keys.press(XK_Alt_R);
    // The press must have been seen before the key is released, or the held state could come and
    // go between two checks.
    ASSERT_TRUE(processUntil(
        [&] { return capture.heldRightSide() == HotkeySpec::ModifierKey::RightOption; }));
    keys.release(XK_Alt_R);
    ASSERT_TRUE(processUntil([&] { return !capture.heldRightSide(); }));
    // A lone modifier does not end the capture; stop() delivers what the press staged.
    capture.stop();
    EXPECT_EQ(delivered, std::vector<std::string>{"RightOption"});
}

TEST_F(HotkeyCaptureFilterTest, CombinationsAreCapturedByTheUnshiftedKeyAndConsumed)
{
    // The side of the modifier is dropped in a combination, so right Alt gives "opt+d". Shift with
    // the 1 key is named after the key and gives "shift+1", whatever character the two would type.
    const struct {
        KeySym modifier;
        KeySym key;
        std::string expected;
    } cases[] = {
        {XK_Super_L, XK_d, "cmd+d"},
        {XK_Alt_R, XK_d, "opt+d"},
        {XK_Shift_L, XK_1, "shift+1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        delivered.clear();
        capture.start();
        keys.press(c.modifier);
        // The key goes down and up while the modifier is held, and only then is the modifier
        // released.
        keys.tap(c.key);
        keys.release(c.modifier);
        // The key ends the capture by itself, so there is no stop() here.
        ASSERT_TRUE(processUntil([&] { return !capture.isListening(); }));
        EXPECT_EQ(delivered, std::vector<std::string>{c.expected});
        EXPECT_TRUE(field->text().isEmpty()) << "the captured key must not be typed";
    }
}

TEST_F(HotkeyCaptureFilterTest, EscapeBecomesTheHotkeyInsteadOfClosingTheDialog)
{
    capture.start();
    // Minus is passed on and does not end the capture. Its arrival in the field also proves that
    // sent keys reach the dialog.
    keys.tap(XK_minus);
    ASSERT_TRUE(processUntil([&] { return field->text() == "-"; }))
        << "keys outside the table reach the window";
    EXPECT_TRUE(capture.isListening());

    keys.tap(XK_Escape);
    ASSERT_TRUE(processUntil([&] { return !capture.isListening(); }));
    EXPECT_EQ(delivered, std::vector<std::string>{"escape"});
    // Gives a leaked Escape time to close the dialog; checking at once could pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());

    // Once the capture has stopped, Escape closes the dialog again.
    keys.tap(XK_Escape);
    EXPECT_TRUE(processUntil([&] { return !dialog.isVisible(); }));
}

TEST_F(HotkeyCaptureFilterTest, AWindowShortcutDoesNotTakeTheKeyWhileListening)
{
    int triggered = 0;
    QAction action(&dialog);
    // F4 is both a shortcut of the dialog and a possible hotkey, so the two compete for the same
    // key press.
    action.setShortcut(QKeySequence(Qt::Key_F4));
    dialog.addAction(&action);
    QObject::connect(&action, &QAction::triggered, &dialog, [&] { ++triggered; });

    capture.start();
    keys.tap(XK_F4);
    ASSERT_TRUE(processUntil([&] { return !capture.isListening(); }));
    EXPECT_EQ(delivered, std::vector<std::string>{"f4"});
    EXPECT_EQ(triggered, 0);

    // With the capture over, the same key must trigger the action exactly once, which also shows
    // that the zero above was not due to a shortcut that never worked.
    keys.tap(XK_F4);
    EXPECT_TRUE(processUntil([&] { return triggered == 1; })) << "the shortcut works again";
}

} // namespace
} // namespace sayvelo
