// A fixed pool of worker threads with post-task-and-reply onto a main queue.
#pragma once

#include "Core/Assert.hpp"
#include "Core/MainQueue.hpp"
#include "Core/Mutex.hpp"
#include "Core/PendingReply.hpp"
#include "Core/UniqueFunction.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace sayvelo {

/// Runs tasks on a fixed set of worker threads. Any thread; serialises internally. The
/// destructor runs every task already posted, then joins the workers. Owned by the composition
/// root (the application's shared pool) or by a test.
class ThreadPool {
public:
    /// Starts `threads` workers (at least one). When the kernel refuses some, the pool logs it and
    /// works with those it got; when it refuses the first, throws `std::system_error`.
    explicit ThreadPool(std::size_t threads = std::thread::hardware_concurrency());
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    void post(UniqueFunction<void()> task);

    /// Runs `task` on a worker, then `reply(result)` on `queue` (or `reply()` when the task
    /// returns nothing). The task must not throw: catch the area error and return an `Outcome`.
    /// An outcome whose reply the queue drops unrun (it closed first) is discarded quietly.
    template <typename Task, typename Reply>
    void postTaskAndReply(Task task, MainQueue &queue, Reply reply)
    {
        post([task = std::move(task), reply = std::move(reply), &queue]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Task &>>) {
                task();
                queue.post(std::move(reply));
            } else {
                queue.post(PendingReply(std::move(reply), task()));
            }
        });
    }

    std::size_t threadCount() const { return m_threads.size(); }

private:
    void workerLoop();

    Mutex m_mutex;
    std::condition_variable_any m_available;
    std::deque<UniqueFunction<void()>> m_tasks SAYVELO_GUARDED_BY(m_mutex);
    bool m_stopping SAYVELO_GUARDED_BY(m_mutex) = false;
    std::vector<std::thread> m_threads;
};

/// The process's shared pool of background workers, made on first use and never destroyed. Only
/// the composition root asks for it, for services that outlive its own pool; everything else
/// takes its pool as a parameter.
ThreadPool &sharedThreadPool();

} // namespace sayvelo
