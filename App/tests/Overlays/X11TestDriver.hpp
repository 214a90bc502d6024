// A second X connection for tests: the input focus, window properties and synthetic input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace sayvelo::test {

/// Talks to the X server of $DISPLAY on its own connection, as another client would. Main
/// thread of the test only.
class X11TestDriver {
public:
    X11TestDriver();
    ~X11TestDriver();
    X11TestDriver(const X11TestDriver &) = delete;
    X11TestDriver &operator=(const X11TestDriver &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    /// Whether a window manager has announced itself on the root window.
    bool windowManagerRunning() const;
    /// Maps a small window and waits (in real time, up to `timeoutMs`) until a window manager
    /// has taken it on (set its WM_STATE); then destroys it. Returns whether one did.
    bool waitForManagingWindowManager(int timeoutMs);
    /// The names (atoms) of the root window's properties.
    std::vector<unsigned long> rootProperties() const;
    /// Deletes every root window property not in `keep`: what a window manager left behind.
    void deleteRootPropertiesExcept(const std::vector<unsigned long> &keep);
    /// The window that has the keyboard focus (0 for none).
    std::uintptr_t inputFocus() const;
    /// The atom names in the window's _NET_WM_STATE.
    std::vector<std::string> netWmState(std::uintptr_t window) const;
    /// The window's _NET_WM_DESKTOP, if set.
    std::optional<unsigned long> desktop(std::uintptr_t window) const;

    /// Moves the pointer to (x, y) on the root window.
    void movePointer(int x, int y);
    void pressButton(bool down);
    /// Types `text` (lower-case letters and digits) key by key.
    void type(const std::string &text);

private:
    ::_XDisplay *m_display = nullptr;
};

} // namespace sayvelo::test
