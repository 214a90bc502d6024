// A subscription's one-time cancel action.
#include "SyncKit/Subscription.hpp"

#include <Core/ThreadPool.hpp>

namespace sayvelo {

// Runs a cancel action at most once: directly on the thread that calls cancel(), or on the pool
// when the object is destroyed uncancelled.
Subscription::Subscription(std::function<void()> onCancel, ThreadPool &pool)
    : m_onCancel(std::move(onCancel)), m_pool(pool)
{
}

Subscription::~Subscription()
{
    bool cancelled = false;
    {
        MutexLock lock(m_mutex);
        cancelled = m_cancelled;
    }
    if (!cancelled && m_onCancel) {
        m_pool.post([action = std::move(m_onCancel)] { action(); });
    }
}

void Subscription::cancel()
{
    {
        MutexLock lock(m_mutex);
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
    }
    // Runs after the lock is released, so an action that calls cancel() again returns early
    // instead of deadlocking.
    if (m_onCancel) {
        m_onCancel();
    }
}

} // namespace sayvelo
