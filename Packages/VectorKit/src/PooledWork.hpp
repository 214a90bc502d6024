// One piece of work started on a pool whose result the starting thread collects later.
#pragma once

#include <Core/ThreadPool.hpp>
#include <Core/UniqueFunction.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sayvelo {

/// Posts `work` to the pool; `take()` returns its result. When no worker has started the work by
/// the time `take()` is called, the calling thread runs it itself, so a caller that is itself a
/// worker of a busy pool never waits for a task queued behind it. The work must not throw. If
/// the result is never taken, the destructor keeps the work from starting, or waits for it to
/// end, so work that borrows the caller's locals never outlives them. Confined to the thread that
/// made it; owned by that thread's frame.
template <typename Result> class PooledWork {
public:
    PooledWork(ThreadPool &pool, UniqueFunction<Result()> work)
        : m_state(std::make_shared<State>(std::move(work)))
    {
        pool.post([state = m_state] {
            if (state->claim()) {
                state->finish(state->work());
            }
        });
    }
    ~PooledWork()
    {
        if (!m_taken && !m_state->claim()) {
            // Only an unwinding caller gets here; its result never reaches it.
            auto dropped = m_state->awaitResult();
            if constexpr (requires { dropped.discard(); }) {
                dropped.discard();
            }
        }
    }
    PooledWork(const PooledWork &) = delete;
    PooledWork &operator=(const PooledWork &) = delete;

    /// The work's result; call it once.
    Result take()
    {
        m_taken = true;
        if (m_state->claim()) {
            return m_state->work();
        }
        return m_state->awaitResult();
    }

private:
    struct State {
        explicit State(UniqueFunction<Result()> function) : work(std::move(function)) {}

        /// True for the one thread that gets to run the work.
        bool claim()
        {
            std::lock_guard lock(mutex);
            return !std::exchange(claimed, true);
        }
        void finish(Result value)
        {
            {
                std::lock_guard lock(mutex);
                result.emplace(std::move(value));
            }
            done.notify_all();
        }
        Result awaitResult()
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [this] { return result.has_value(); });
            return std::move(*result);
        }

        UniqueFunction<Result()> work;
        std::mutex mutex;
        std::condition_variable done;
        bool claimed = false;
        std::optional<Result> result;
    };

    // Shared with the posted task, which may run after this object is gone when the caller
    // ran the work itself.
    std::shared_ptr<State> m_state;
    bool m_taken = false;
};

} // namespace sayvelo
