// The paste keystroke as the focused window receives it from a real X server.
#include <TextInjectionKit/FastPaste.hpp>

#include <Core/SystemClock.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

/// A mapped window that holds the input focus and collects the key events sent to it.
class FocusedWindow {
public:
    FocusedWindow() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display) {
            return;
        }
        Display *display = m_display.get();
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput(display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display, m_window);
        XEvent event;
        do {
            XWindowEvent(display, m_window, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        // No window manager runs: take the focus ourselves.
        XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    bool isOpen() const { return m_display != nullptr; }
    Display *display() const { return m_display.get(); }
    KeyCode code(KeySym keysym) { return XKeysymToKeycode(m_display.get(), keysym); }

    /// Every key event that has reached the window so far.
    std::vector<XKeyEvent> keyEvents()
    {
        XSync(m_display.get(), False); // events sent before this are now in the queue
        std::vector<XKeyEvent> events;
        XEvent event;
        while (
            XCheckWindowEvent(m_display.get(), m_window, KeyPressMask | KeyReleaseMask, &event)) {
            events.push_back(event.xkey);
        }
        return events;
    }

private:
    std::unique_ptr<Display, DisplayCloser> m_display;
    Window m_window = 0;
};

TEST(FastPasteKeystroke, SendsCtrlVPressedAtLeast8msAndWaits20msAfterTheRelease)
{
    FocusedWindow window;
    ASSERT_TRUE(window.isOpen()) << "needs an X server (run under scripts/test-env)";
    ASSERT_TRUE(window.keyEvents().empty());

    // The X server stamps the events with its own time, so the waits run on real time too.
    SystemClock clock;
    const auto started = std::chrono::steady_clock::now();
    FastPaste::paste(clock);
    const auto took = std::chrono::steady_clock::now() - started;

    const auto events = window.keyEvents();
    const KeyCode control = window.code(XK_Control_L);
    const KeyCode v = window.code(XK_v);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[0].keycode, control);
    EXPECT_EQ(events[1].type, KeyPress);
    EXPECT_EQ(events[1].keycode, v);
    EXPECT_EQ(events[1].state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask), ControlMask);
    EXPECT_EQ(events[2].type, KeyRelease);
    EXPECT_EQ(events[2].keycode, v);
    EXPECT_EQ(events[3].type, KeyRelease);
    EXPECT_EQ(events[3].keycode, control);
    // Server times are in milliseconds.
    EXPECT_GE(events[2].time - events[1].time, 8u);
    EXPECT_GE(took, 28ms);
}

/// Gives keysym v to another keycode for as long as it lives, as a change of layout would.
class MovedVKey {
public:
    MovedVKey(Display *display, KeyCode from, KeyCode to) : m_display(display), m_from(from), m_to(to)
    {
        int perCode = 0;
        KeySym *old = XGetKeyboardMapping(display, from, 1, &perCode);
        m_fromSymbols.assign(old, old + perCode);
        XFree(old);
        old = XGetKeyboardMapping(display, to, 1, &perCode);
        m_toSymbols.assign(old, old + perCode);
        XFree(old);
        std::vector<KeySym> v(m_fromSymbols.size(), NoSymbol);
        v[0] = XK_v;
        std::vector<KeySym> nothing(m_fromSymbols.size(), NoSymbol);
        XChangeKeyboardMapping(display, to, static_cast<int>(v.size()), v.data(), 1);
        XChangeKeyboardMapping(display, from, static_cast<int>(nothing.size()), nothing.data(), 1);
        XSync(display, False);
    }
    ~MovedVKey()
    {
        XChangeKeyboardMapping(m_display, m_from, static_cast<int>(m_fromSymbols.size()),
                               m_fromSymbols.data(), 1);
        XChangeKeyboardMapping(m_display, m_to, static_cast<int>(m_toSymbols.size()),
                               m_toSymbols.data(), 1);
        XSync(m_display, False);
    }
    MovedVKey(const MovedVKey &) = delete;
    MovedVKey &operator=(const MovedVKey &) = delete;

private:
    Display *m_display;
    KeyCode m_from;
    KeyCode m_to;
    std::vector<KeySym> m_fromSymbols;
    std::vector<KeySym> m_toSymbols;
};

// The kept connection reads the keyboard mapping anew when it changed since the last paste.
TEST(FastPasteKeystroke, KeptConnectionFollowsAChangedKeyboardMapping)
{
    FocusedWindow window;
    ASSERT_TRUE(window.isOpen()) << "needs an X server (run under scripts/test-env)";
    (void)window.keyEvents();
    SystemClock clock;
    FastPaste::Keyboard keyboard;
    const KeyCode v = window.code(XK_v);
    const KeyCode spare = window.code(XK_F12);
    ASSERT_NE(v, 0);
    ASSERT_NE(spare, 0);

    const auto pressedKeys = [&] {
        std::vector<KeyCode> pressed;
        for (const auto &event : window.keyEvents()) {
            if (event.type == KeyPress) {
                pressed.push_back(static_cast<KeyCode>(event.keycode));
            }
        }
        return pressed;
    };
    const KeyCode control = window.code(XK_Control_L);
    FastPaste::paste(clock, keyboard);
    EXPECT_EQ(pressedKeys(), (std::vector<KeyCode>{control, v}));
    {
        const MovedVKey moved(window.display(), v, spare);
        FastPaste::paste(clock, keyboard);
        EXPECT_EQ(pressedKeys(), (std::vector<KeyCode>{control, spare}));
    }
    FastPaste::paste(clock, keyboard);
    EXPECT_EQ(pressedKeys(), (std::vector<KeyCode>{control, v}));
}

} // namespace
} // namespace sayvelo
