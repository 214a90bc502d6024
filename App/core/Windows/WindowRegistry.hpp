// The application's windows in the order they appeared, and which of them can become main.
#pragma once

#include <Core/Assert.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace sayvelo {

/// What sort of window a registered window is.
enum class WindowKind { Normal, Dialog, Popup, Tool, Panel };

/// Normal windows and dialogs can become the main window; popups, tool windows and floating
/// panels (the overlays, the tray's panel) cannot.
bool canBecomeMain(WindowKind kind);

/// Lists the application's windows in the order they were registered, so "bring Sayvelo
/// forward" picks the same window every time. Main thread only; one per application, owned by
/// the application object.
class WindowRegistry {
public:
    using WindowId = std::uint64_t;

    /// Adds a window at the end; `bringForward` shows it, makes it the key window, raises it and
    /// activates the application.
    WindowId add(WindowKind kind, std::function<void()> bringForward);
    void remove(WindowId id);
    bool contains(WindowId id) const;

    /// Brings the first window that can become main forward; returns false, doing nothing,
    /// when no such window is registered.
    bool bringFirstMainWindowForward() const;

private:
    struct Entry {
        WindowId id;
        WindowKind kind;
        std::function<void()> bringForward;
    };
    WindowId m_nextId = 1;
    std::vector<Entry> m_windows;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
