// A subscription's one-time cancel action.
#include "SyncKit/Subscription.hpp"

#include <Core/ThreadPool.hpp>

namespace sayvelo {

Subscription::Subscription(std::function<void()> onCancel) : m_onCancel(std::move(onCancel)) {}

Subscription::~Subscription()
{
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        cancelled = m_cancelled;
    }
    if (!cancelled && m_onCancel) {
        sharedThreadPool().post([action = std::move(m_onCancel)] { action(); });
    }
}

void Subscription::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
    }
    if (m_onCancel) {
        m_onCancel();
    }
}

} // namespace sayvelo
