// A coroutine type for routines that run on the main queue and wait for work, time or streams.
#pragma once

#include "Core/UniqueFunction.hpp"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace sayvelo {

template <typename T = void>
class Task;

namespace detail {

/// The life of a detached routine: every pending resumption of any of its frames holds it, so
/// the routine's frames are freed with the last one, when nothing can resume it any more (its
/// queue or clock went away with the wait still pending). A routine that ends frees itself and
/// releases it first.
class DetachedKeeper {
public:
    explicit DetachedKeeper(std::coroutine_handle<> root) : m_root(root) {}
    ~DetachedKeeper()
    {
        if (m_root) {
            m_root.destroy();
        }
    }
    DetachedKeeper(const DetachedKeeper &) = delete;
    DetachedKeeper &operator=(const DetachedKeeper &) = delete;
    void release() { m_root = {}; }

private:
    std::coroutine_handle<> m_root;
};

/// What every task promise shares: its continuation, its completion hook, whether it owns
/// itself, its failure and a lifetime marker that resumptions check before touching the frame.
class TaskPromiseBase {
public:
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
        {
            TaskPromiseBase &promise = handle.promise();
            if (promise.m_continuation) {
                return promise.m_continuation;
            }
            if (promise.m_onDone) {
                return promise.m_onDone();
            }
            if (promise.m_detached) {
                if (promise.m_exception) {
                    // A detached task has nobody to report to; its routine must catch.
                    std::terminate();
                }
                if (auto keeper = promise.m_keeper.lock()) {
                    keeper->release();
                }
                handle.destroy();
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { m_exception = std::current_exception(); }

    /// Dies with the frame: a resumption posted from elsewhere checks it first.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

    /// For a resumption of this frame about to be posted: the keeper of the detached routine
    /// this frame belongs to (none when it is not detached). The first one made after the
    /// routine was detached takes over the keeper the routine held until then.
    std::shared_ptr<DetachedKeeper> keeperForResumption()
    {
        TaskPromiseBase *root = this;
        while (root->m_parent != nullptr) {
            root = root->m_parent;
        }
        if (root->m_handover) {
            return std::move(root->m_handover);
        }
        return root->m_keeper.lock();
    }

    /// Makes this (outermost) routine own itself from now on.
    void becomeDetached(std::coroutine_handle<> self)
    {
        m_detached = true;
        auto keeper = std::make_shared<DetachedKeeper>(self);
        m_keeper = keeper;
        // Held here until the routine next waits, when the wait's resumption takes it over.
        m_handover = std::move(keeper);
    }

    std::coroutine_handle<> m_continuation;
    UniqueFunction<std::coroutine_handle<>()> m_onDone;
    /// The routine that awaits this one, which owns it; none for an outermost routine.
    TaskPromiseBase *m_parent = nullptr;
    bool m_detached = false;
    bool m_started = false;
    std::exception_ptr m_exception;
    std::weak_ptr<DetachedKeeper> m_keeper;
    std::shared_ptr<DetachedKeeper> m_handover;

private:
    std::shared_ptr<void> m_lifetime = std::make_shared<int>(0);
};

template <typename T>
class TaskPromise : public TaskPromiseBase {
public:
    Task<T> get_return_object();
    template <typename U>
    void return_value(U &&value)
    {
        m_value.emplace(std::forward<U>(value));
    }
    T takeResult()
    {
        if (m_exception) {
            std::rethrow_exception(m_exception);
        }
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
};

template <>
class TaskPromise<void> : public TaskPromiseBase {
public:
    Task<void> get_return_object();
    void return_void() {}
    void takeResult()
    {
        if (m_exception) {
            std::rethrow_exception(m_exception);
        }
    }
};

} // namespace detail

/// Resumes a suspended task later (from a posted main-queue task) unless its frame has been
/// destroyed meanwhile. While one exists, a detached routine it belongs to stays alive; when the
/// last is dropped unused, that routine is freed. Every wait of a task resumes through one.
/// Copyable; make and resume it on the main thread, copy and drop it on any.
class ResumeHandle {
public:
    ResumeHandle() = default;
    template <typename Promise>
    explicit ResumeHandle(std::coroutine_handle<Promise> handle)
        : m_handle(handle), m_lifetime(handle.promise().lifetime()),
          m_keeper(handle.promise().keeperForResumption())
    {
    }
    void resume() const
    {
        if (auto alive = m_lifetime.lock()) {
            m_handle.resume();
        }
    }
    /// Runs `prepare` (which may write into the frame) and resumes, both only while it lives.
    template <typename Prepare>
    void resumeWith(Prepare &&prepare) const
    {
        if (auto alive = m_lifetime.lock()) {
            prepare();
            m_handle.resume();
        }
    }

private:
    std::coroutine_handle<> m_handle;
    std::weak_ptr<void> m_lifetime;
    std::shared_ptr<detail::DetachedKeeper> m_keeper;
};

/// A lazily started coroutine producing a `T` (or nothing). Awaiting it starts it and resumes
/// the awaiter when it ends, passing its value or rethrowing its exception. A task that is
/// neither awaited nor detached is destroyed with its `Task` object, wherever it is suspended;
/// awaiters then drop their pending resumption. Move-only; confined to the main thread.
template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { reset(); }

    bool isValid() const { return static_cast<bool>(m_handle); }
    /// True once the routine has returned or thrown.
    bool isDone() const { return m_handle && m_handle.done(); }

    /// Runs the routine up to its first wait; this object keeps owning it.
    void start()
    {
        if (m_handle && !m_handle.promise().m_started) {
            m_handle.promise().m_started = true;
            m_handle.resume();
        }
    }

    /// Hands the routine its own lifetime: it starts (if it had not) and frees itself when it
    /// ends, or when a wait of it can no longer be answered (the queue or clock it waits on is
    /// gone). Calling it from inside the routine itself is allowed. The routine must not throw.
    void detach()
    {
        if (!m_handle) {
            return;
        }
        auto handle = std::exchange(m_handle, {});
        if (handle.done()) {
            handle.destroy();
            return;
        }
        handle.promise().becomeDetached(handle);
        if (!handle.promise().m_started) {
            handle.promise().m_started = true;
            handle.resume();
        }
    }

    /// Starts the routine and calls `onDone` when it ends; `onDone` returns the coroutine to
    /// continue with (std::noop_coroutine() for none). Used to wait for several tasks at once;
    /// `owner` is the promise of the routine that waits, when there is one.
    void startWithCompletion(UniqueFunction<std::coroutine_handle<>()> onDone,
                             detail::TaskPromiseBase *owner = nullptr)
    {
        m_handle.promise().m_onDone = std::move(onDone);
        m_handle.promise().m_parent = owner;
        start();
    }

    /// The value of a finished routine; rethrows its exception.
    T result() { return m_handle.promise().takeResult(); }

    /// Starts the routine and resumes the awaiting one when it ends.
    class Awaiter {
    public:
        explicit Awaiter(Handle handle) : m_handle(handle) {}
        bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
        template <typename AwaitingPromise>
        std::coroutine_handle<>
        await_suspend(std::coroutine_handle<AwaitingPromise> awaiting) noexcept
        {
            m_handle.promise().m_continuation = awaiting;
            m_handle.promise().m_parent = ownerOf(awaiting);
            m_handle.promise().m_started = true;
            return m_handle;
        }
        T await_resume() { return m_handle.promise().takeResult(); }

    private:
        Handle m_handle;
    };

    Awaiter operator co_await() && noexcept { return Awaiter{m_handle}; }

    /// The task promise of `awaiting`, when it is a task.
    template <typename AwaitingPromise>
    static detail::TaskPromiseBase *ownerOf(std::coroutine_handle<AwaitingPromise> awaiting)
    {
        if constexpr (std::is_base_of_v<detail::TaskPromiseBase, AwaitingPromise>) {
            return &awaiting.promise();
        } else {
            return nullptr;
        }
    }

private:
    void reset()
    {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }

    Handle m_handle;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
} // namespace detail

/// Awaits two tasks running side by side and resumes when both have ended; neither cancels
/// the other. Rethrows the first task's exception, else the second's.
class WhenBoth {
public:
    WhenBoth(Task<void> first, Task<void> second)
        : m_first(std::move(first)), m_second(std::move(second))
    {
    }
    bool await_ready() const noexcept { return false; }
    template <typename AwaitingPromise>
    bool await_suspend(std::coroutine_handle<AwaitingPromise> awaiting)
    {
        m_awaiting = awaiting;
        auto *owner = Task<void>::ownerOf(awaiting);
        // One count for each task and one for this call, so a task that ends before the second
        // has started does not resume the awaiter from inside this call.
        m_remaining = 3;
        auto onDone = [this]() -> std::coroutine_handle<> {
            return --m_remaining == 0 ? m_awaiting : std::noop_coroutine();
        };
        m_first.startWithCompletion(onDone, owner);
        m_second.startWithCompletion(onDone, owner);
        return --m_remaining != 0;
    }
    void await_resume()
    {
        m_first.result();
        m_second.result();
    }

private:
    Task<void> m_first;
    Task<void> m_second;
    std::coroutine_handle<> m_awaiting;
    int m_remaining = 0;
};

inline WhenBoth whenBoth(Task<void> first, Task<void> second)
{
    return WhenBoth(std::move(first), std::move(second));
}

} // namespace sayvelo
