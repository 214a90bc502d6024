// The handle that ends one realtime subscription.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>

namespace sayvelo {

class ThreadPool;

/// Runs its cancel action at most once: through the first `cancel()`, or, when the last holder
/// lets go of an uncancelled subscription, on a background task that the destruction does not
/// wait for. The lock guards only the flag and is never held while the action runs.
/// Any thread; serialises internally. Shared (std::shared_ptr) by the subscriber and whatever
/// hands it on; borrows the pool, which must outlive it.
class Subscription {
public:
    /// An uncancelled subscription's last release runs `onCancel` on `pool`.
    Subscription(std::function<void()> onCancel, ThreadPool &pool);
    ~Subscription();
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    /// Runs the cancel action the first time and waits for it; later calls return at once.
    void cancel();

private:
    std::function<void()> m_onCancel;
    ThreadPool &m_pool;
    Mutex m_mutex;
    bool m_cancelled SAYVELO_GUARDED_BY(m_mutex) = false;
};

} // namespace sayvelo
