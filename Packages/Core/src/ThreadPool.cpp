// Worker pool.
#include "Core/ThreadPool.hpp"

#include "Core/Log.hpp"

#include <algorithm>
#include <system_error>

namespace sayvelo {

// Runs posted tasks on a set of threads that share one queue, which m_mutex guards together with
// the stopping flag. post() appends a task and wakes one worker; workerLoop() takes the front task
// under the lock and runs it after releasing the lock. The destructor sets the flag, wakes the
// workers and joins them, and a worker leaves only when it finds the queue empty, so tasks already
// queued still run first.
ThreadPool::ThreadPool(std::size_t threads)
{
    const std::size_t count = std::max<std::size_t>(threads, 1);
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error &error) {
            if (m_threads.empty()) {
                throw; // a pool without a worker would never run a task
            }
            // Fewer workers still run every task, in turn.
            Log::make("ThreadPool")
                ->error("pool.worker failed started={} wanted={} reason={}", m_threads.size(),
                        count, error.what());
            break;
        }
    }
}

ThreadPool::~ThreadPool()
{
    {
        MutexLock lock(m_mutex);
        // Set under the mutex, or a worker that has just tested the wait condition but is not yet
        // asleep could miss the wake-up and never be joined.
        m_stopping = true;
    }
    m_available.notify_all();
    for (auto &thread : m_threads) {
        thread.join();
    }
}

void ThreadPool::post(UniqueFunction<void()> task)
{
    {
        MutexLock lock(m_mutex);
        SAYVELO_ASSERT(!m_stopping && "task posted to a pool that is shutting down");
        m_tasks.push_back(std::move(task));
    }
    m_available.notify_one();
}

void ThreadPool::workerLoop()
{
    for (;;) {
        UniqueFunction<void()> task;
        {
            MutexLock lock(m_mutex);
            m_available.wait(
                lock, [&]() SAYVELO_REQUIRES(m_mutex) { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The lock is released by now, so other threads can post and take tasks meanwhile. An
        // exception that escapes the task would end the process.
        task();
    }
}

ThreadPool &sharedThreadPool()
{
    // Leaked on purpose: workers may still run while static destructors do.
    static ThreadPool *const pool =
        new ThreadPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

} // namespace sayvelo
