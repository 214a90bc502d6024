// Test main queue.
#include "Core/ManualMainQueue.hpp"

namespace sayvelo {

ManualMainQueue::~ManualMainQueue()
{
    // A worker may still be inside post() when the test's wait has already seen the task:
    // taking the lock waits for it to leave, since it notifies with the lock held.
    MutexLock lock(m_mutex);
}

void ManualMainQueue::post(UniqueFunction<void()> task)
{
    MutexLock lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_posted.notify_all();
}

std::size_t ManualMainQueue::runUntilIdle()
{
    std::size_t ran = 0;
    for (;;) {
        UniqueFunction<void()> task;
        {
            MutexLock lock(m_mutex);
            if (m_tasks.empty()) {
                return ran;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

bool ManualMainQueue::runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        MutexLock lock(m_mutex);
        if (!m_posted.wait_until(lock, deadline,
                                 [&]() SAYVELO_REQUIRES(m_mutex) { return !m_tasks.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

std::size_t ManualMainQueue::pending() const
{
    MutexLock lock(m_mutex);
    return m_tasks.size();
}

} // namespace sayvelo
