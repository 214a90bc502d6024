// Blocking work of a main-thread owner, run on the shared pool with the reply on the main queue.
#pragma once

#include <Core/MainQueue.hpp>
#include <Core/Mutex.hpp>
#include <Core/PendingReply.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/WeakToken.hpp>

#include <condition_variable>
#include <memory>
#include <type_traits>
#include <utility>

namespace sayvelo {

/// Runs blocking calls (the serialised services' operations) off the main thread and hands each
/// result back on the main queue, dropping replies once the owner is gone. The destructor waits
/// for work still running, so no task outlives the services it borrows. Main thread only; owned
/// by the object whose services the tasks use, declared after those services.
class BackgroundJobs {
public:
    BackgroundJobs(ThreadPool &pool, MainQueue &queue);
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs &) = delete;
    BackgroundJobs &operator=(const BackgroundJobs &) = delete;

    /// Runs `task` on the pool, then `reply(result)` (or `reply()`) on the main queue while this
    /// object lives. `task` must not throw. An outcome whose reply never runs (this object or the
    /// queue went first) is discarded quietly.
    template <typename Task, typename Reply>
    void run(Task task, Reply reply)
    {
        begin();
        m_pool.post([this, state = m_state, task = std::move(task), reply = std::move(reply),
                     token = m_tokens.token()]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Task &>>) {
                task();
                m_queue.post([reply = std::move(reply), token]() mutable {
                    if (token.isAlive()) {
                        reply();
                    }
                });
            } else {
                m_queue.post([pending = PendingReply(std::move(reply), task()), token]() mutable {
                    if (token.isAlive()) {
                        pending();
                    }
                });
            }
            finish(*state);
        });
    }

    /// Runs `task` on the pool with no reply; nothing waits for it but the destructor.
    template <typename Task>
    void detach(Task task)
    {
        begin();
        m_pool.post([state = m_state, task = std::move(task)]() mutable {
            task();
            finish(*state);
        });
    }

private:
    struct State {
        Mutex mutex;
        std::condition_variable_any idle;
        int running SAYVELO_GUARDED_BY(mutex) = 0;
    };
    void begin();
    static void finish(State &state);

    ThreadPool &m_pool;
    MainQueue &m_queue;
    std::shared_ptr<State> m_state;
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
