// The permission states' refresh counter that windows read the microphone, Accessibility and
// Input Monitoring states by.
#pragma once

#include <Core/Assert.hpp>

#include <functional>

namespace sayvelo {

/// Holds `tick`, which every reader of a permission state observes: raising it makes each of
/// them read the states again (the application raises it whenever it becomes active). Main
/// thread only; owned by the `AppEnvironment`.
class PermissionsCoordinator {
public:
    PermissionsCoordinator() = default;
    PermissionsCoordinator(const PermissionsCoordinator &) = delete;
    PermissionsCoordinator &operator=(const PermissionsCoordinator &) = delete;

    /// Starts at 0 and only grows.
    int tick() const;
    /// Raises `tick` by 1 and tells the observer.
    void incrementTick();
    /// Replaces the one observer of `tick`; an empty function removes it.
    void setOnTickChanged(std::function<void(int)> observer);

private:
    int m_tick = 0;
    std::function<void(int)> m_onTickChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
