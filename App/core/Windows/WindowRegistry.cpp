// Ordered window bookkeeping.
#include "Windows/WindowRegistry.hpp"

#include <Core/Assert.hpp>

#include <algorithm>

namespace sayvelo {

// Keeps the windows in a vector in registration order and, when asked to come forward, runs the
// callback of the first one whose kind can become main. The id that add returns is the handle for
// remove and contains.
bool canBecomeMain(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Normal:
    case WindowKind::Dialog:
        return true;
    case WindowKind::Popup:
    case WindowKind::Tool:
    case WindowKind::Panel:
        return false;
    }
    SAYVELO_UNREACHABLE("unknown window kind");
}

WindowRegistry::WindowId WindowRegistry::add(WindowKind kind, std::function<void()> bringForward)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Ids only count up, so the id of a removed window does not come to mean a later one.
    const auto id = m_nextId++;
    m_windows.push_back({id, kind, std::move(bringForward)});
    return id;
}

void WindowRegistry::remove(WindowId id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // An id that is not registered erases nothing, so removing twice is harmless.
    std::erase_if(m_windows, [id](const Entry &entry) { return entry.id == id; });
}

bool WindowRegistry::contains(WindowId id) const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [id](const Entry &entry) { return entry.id == id; });
}

bool WindowRegistry::bringFirstMainWindowForward() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    for (const auto &entry : m_windows) {
        if (canBecomeMain(entry.kind)) {
            entry.bringForward();
            return true;
        }
    }
    return false;
}

} // namespace sayvelo
