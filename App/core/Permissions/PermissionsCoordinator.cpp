// The permission refresh counter.
#include "Permissions/PermissionsCoordinator.hpp"

namespace sayvelo {

int PermissionsCoordinator::tick() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_tick;
}

void PermissionsCoordinator::incrementTick()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    ++m_tick;
    if (m_onTickChanged) {
        m_onTickChanged(m_tick);
    }
}

void PermissionsCoordinator::setOnTickChanged(std::function<void(int)> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onTickChanged = std::move(observer);
}

} // namespace sayvelo
