// Hand-driven time for tests.
#include "Core/ManualClock.hpp"

#include <algorithm>
#include <iterator>

namespace sayvelo {

// Keeps a time that moves only through advance, which also runs the due tasks on the calling
// thread. Both clocks and all deadlines are derived from m_elapsed. Sleeping threads wait on
// m_changed, and waitForSleepers lets a caller make sure they are asleep before it advances.
ManualClock::ManualClock(Instant start) : m_start(start) {}

Instant ManualClock::now() const
{
    MutexLock lock(m_mutex);
    return m_start + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_elapsed);
}

Clock::TimePoint ManualClock::monotonicNow() const
{
    MutexLock lock(m_mutex);
    return TimePoint{} + m_elapsed;
}

bool ManualClock::sleepFor(Duration duration, std::stop_token stop)
{
    MutexLock lock(m_mutex);
    const Duration deadline = laterBy(m_elapsed, duration);
    const auto sleeper = m_sleepers.insert(deadline);
    // Wakes waitForSleepers, whose count this new entry may complete.
    m_changed.notify_all();
    const bool reached = m_changed.wait(
        lock, stop, [&]() SAYVELO_REQUIRES(m_mutex) { return m_elapsed >= deadline; });
    // Erasing by iterator removes just this thread's entry, even when another sleeps until the
    // same deadline.
    m_sleepers.erase(sleeper);
    m_changed.notify_all();
    return reached;
}

Clock::TimerId ManualClock::schedule(Duration delay, UniqueFunction<void()> task)
{
    MutexLock lock(m_mutex);
    const TimerId id = m_nextId++;
    m_tasks.emplace(std::make_pair(laterBy(m_elapsed, delay), id), std::move(task));
    return id;
}

bool ManualClock::cancel(TimerId id)
{
    MutexLock lock(m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->first.second == id) {
            m_tasks.erase(it);
            return true;
        }
    }
    return false;
}

void ManualClock::advance(Duration duration)
{
    MutexLock lock(m_mutex);
    const Duration target = laterBy(m_elapsed, duration);
    // The earliest task is looked up anew each round, so tasks scheduled by tasks still run:
    // advancing by 10, one due at 3 that schedules another 4 later has that one run at 7.
    while (!m_tasks.empty() && m_tasks.begin()->first.first <= target) {
        auto node = m_tasks.extract(m_tasks.begin());
        if (node.key().first > m_elapsed) {
            m_elapsed = node.key().first;
            m_changed.notify_all();
        }
        // Unlocked so that the task may call this clock; it is already out of the map, so cancel
        // no longer finds it.
        lock.unlock();
        node.mapped()();
        lock.lock();
    }
    // Another thread may have advanced further while a task ran: time never goes back.
    m_elapsed = std::max(m_elapsed, target);
    m_changed.notify_all();
}

std::size_t ManualClock::pendingTasks() const
{
    MutexLock lock(m_mutex);
    return m_tasks.size();
}

std::size_t ManualClock::sleepingThreads() const
{
    MutexLock lock(m_mutex);
    return waitingSleepers();
}

std::size_t ManualClock::waitingSleepers() const
{
    // Sleepers whose deadline is reached but who have not woken yet are left out: at 5, deadlines
    // 5 and 8 count as one.
    return static_cast<std::size_t>(
        std::distance(m_sleepers.upper_bound(m_elapsed), m_sleepers.end()));
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) const
{
    MutexLock lock(m_mutex);
    return m_changed.wait_for(
        lock, timeout, [&]() SAYVELO_REQUIRES(m_mutex) { return waitingSleepers() >= count; });
}

} // namespace sayvelo
