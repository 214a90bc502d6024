// The real clock; delayed tasks run on one timer thread started on first use.
#include "Core/SystemClock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sayvelo {

struct SystemClock::Timers {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<std::pair<TimePoint, TimerId>, UniqueFunction<void()>> tasks;
    TimerId nextId = 1;
    std::jthread thread;

    void run(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            if (tasks.empty()) {
                changed.wait(lock, stop, [&] { return !tasks.empty(); });
                continue;
            }
            const auto due = tasks.begin()->first.first;
            if (std::chrono::steady_clock::now() < due) {
                // A task scheduled sooner (or the first one cancelled) changes what to wait for.
                changed.wait_until(lock, stop, due, [&] {
                    return tasks.empty() || tasks.begin()->first.first != due;
                });
                continue;
            }
            auto task = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
            lock.unlock();
            task();
            lock.lock();
        }
    }
};

SystemClock::SystemClock() : m_timers(std::make_unique<Timers>()) {}

SystemClock::~SystemClock()
{
    if (m_timers->thread.joinable()) {
        m_timers->thread.request_stop();
        m_timers->thread.join();
    }
}

Instant SystemClock::now() const
{
    return std::chrono::system_clock::now();
}

Clock::TimePoint SystemClock::monotonicNow() const
{
    return std::chrono::steady_clock::now();
}

bool SystemClock::sleepFor(Duration duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

Clock::TimerId SystemClock::schedule(Duration delay, UniqueFunction<void()> task)
{
    std::lock_guard lock(m_timers->mutex);
    if (!m_timers->thread.joinable()) {
        m_timers->thread = std::jthread([timers = m_timers.get()](std::stop_token stop) {
            timers->run(stop);
        });
    }
    const TimerId id = m_timers->nextId++;
    m_timers->tasks.emplace(std::make_pair(monotonicNow() + delay, id), std::move(task));
    m_timers->changed.notify_all();
    return id;
}

bool SystemClock::cancel(TimerId id)
{
    std::lock_guard lock(m_timers->mutex);
    for (auto it = m_timers->tasks.begin(); it != m_timers->tasks.end(); ++it) {
        if (it->first.second == id) {
            m_timers->tasks.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace sayvelo
