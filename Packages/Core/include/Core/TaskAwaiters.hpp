// What a main-queue task can wait for: pool work, a clock delay and the next value of a channel.
#pragma once

#include "Core/Channel.hpp"
#include "Core/Clock.hpp"
#include "Core/MainQueue.hpp"
#include "Core/Task.hpp"
#include "Core/ThreadPool.hpp"

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace sayvelo {

/// Runs a blocking function on the pool and resumes the awaiting task on the main queue with its
/// result (or rethrows its exception there). The function must not refer to the awaiting frame:
/// if the task is destroyed meanwhile, the work still runs to its end and its result is dropped.
template <typename Function>
class PoolWork {
public:
    using Result = std::invoke_result_t<Function &>;

    PoolWork(ThreadPool &pool, MainQueue &queue, Function function)
        : m_pool(pool), m_queue(queue), m_function(std::move(function)),
          m_state(std::make_shared<State>())
    {
    }
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting)
    {
        m_pool.post([function = std::move(m_function), state = m_state, &queue = m_queue,
                     resume = ResumeHandle(awaiting)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    function();
                    state->value.emplace();
                } else {
                    state->value.emplace(function());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            queue.post([resume] { resume.resume(); });
        });
    }
    Result await_resume()
    {
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*m_state->value);
        }
    }

private:
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    // Written by the worker before it posts the resumption, read after it on the main thread.
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    ThreadPool &m_pool;
    MainQueue &m_queue;
    Function m_function;
    std::shared_ptr<State> m_state;
};

/// `auto work = [key] { return blockingCall(key); }; co_await runOnPool(pool, queue, std::move(work));`
/// Name a lambda that captures by value before awaiting it: GCC 12 destroys a capturing closure
/// written inside a `co_await` expression twice.
template <typename Function>
PoolWork<Function> runOnPool(ThreadPool &pool, MainQueue &queue, Function function)
{
    return PoolWork<Function>(pool, queue, std::move(function));
}

/// Resumes the awaiting task on the main queue once `delay` has passed on `clock`. A delay of
/// zero or less does not suspend.
class ClockDelay {
public:
    ClockDelay(Clock &clock, MainQueue &queue, Clock::Duration delay)
        : m_clock(clock), m_queue(queue), m_delay(delay)
    {
    }
    bool await_ready() const noexcept { return m_delay <= Clock::Duration::zero(); }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting)
    {
        m_clock.schedule(m_delay, [&queue = m_queue, resume = ResumeHandle(awaiting)] {
            queue.post([resume] { resume.resume(); });
        });
    }
    void await_resume() const noexcept {}

private:
    Clock &m_clock;
    MainQueue &m_queue;
    Clock::Duration m_delay;
};

inline ClockDelay sleepFor(Clock &clock, MainQueue &queue, Clock::Duration delay)
{
    return ClockDelay(clock, queue, delay);
}

/// Reads a channel for a main-queue task: each `co_await next()` takes one value on a reader
/// thread of its own and resumes the task with it on the main queue; nothing when the channel
/// has ended (closed, failed) or `stop` was requested. The next value is taken only when the
/// task asks for it, so unread values wait in the channel under its own buffering policy.
/// `Value` is what the task receives: the channel's own value, or what an arrival step made of
/// it. Construction throws `std::system_error` when the kernel refuses the reader thread. Main
/// thread only, one `next()` at a time; owned by the task that reads.
template <typename T, typename Value = T>
class ChannelReader {
public:
    using ArrivalStep = std::function<Value(T)>;

    ChannelReader(std::shared_ptr<Channel<T>> channel, MainQueue &queue, std::stop_token stop = {})
        requires std::is_same_v<T, Value>
        : ChannelReader(std::move(channel), queue, [](T value) { return value; }, std::move(stop))
    {
    }
    /// Runs `onArrival` on the reader thread with each value as soon as it is taken, and resumes
    /// the task with its result: for work that must follow a value at once instead of waiting
    /// for the main thread first. It must not throw; a throw ends the reading as a failed
    /// channel does.
    ChannelReader(std::shared_ptr<Channel<T>> channel, MainQueue &queue, ArrivalStep onArrival,
                  std::stop_token stop = {})
        : m_channel(std::move(channel)), m_shared(std::make_shared<Shared>()),
          m_thread([channel = m_channel, &queue, shared = m_shared,
                    onArrival = std::move(onArrival)](std::stop_token own) {
              readLoop(*channel, queue, *shared, onArrival, own);
          }),
          m_forwardStop(std::move(stop), [this] { m_thread.request_stop(); })
    {
    }
    /// Stops and joins the reader thread; a pending `next()` is never resumed.
    ~ChannelReader() = default;
    ChannelReader(const ChannelReader &) = delete;
    ChannelReader &operator=(const ChannelReader &) = delete;

    class Next {
    public:
        explicit Next(ChannelReader &reader) : m_reader(reader) {}
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> awaiting)
        {
            Shared &shared = *m_reader.m_shared;
            {
                std::lock_guard lock(shared.mutex);
                shared.request = Request{ResumeHandle(awaiting), &m_value};
            }
            shared.changed.notify_all();
        }
        std::optional<Value> await_resume() { return std::move(m_value); }

    private:
        ChannelReader &m_reader;
        std::optional<Value> m_value;
    };

    Next next() { return Next(*this); }

private:
    struct Request {
        ResumeHandle resume;
        std::optional<Value> *slot = nullptr;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::optional<Request> request;
    };

    static void readLoop(Channel<T> &channel, MainQueue &queue, Shared &shared,
                         const ArrivalStep &onArrival, std::stop_token stop)
    {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(shared.mutex);
                shared.changed.wait(lock, stop, [&] { return shared.request.has_value(); });
                if (!shared.request) {
                    return;
                }
                request = *std::exchange(shared.request, std::nullopt);
            }
            // A closed, failed or stopped channel answers every later request with nothing.
            std::optional<Value> value;
            try {
                if (auto taken = channel.receive(stop)) {
                    value.emplace(onArrival(std::move(*taken)));
                }
            } catch (...) {
                value.reset();
            }
            // The slot lives in the awaiting frame; the resumption only writes it while the
            // frame still lives.
            queue.post([request, value = std::move(value)]() mutable {
                request.resume.resumeWith([&] { *request.slot = std::move(value); });
            });
        }
    }

    std::shared_ptr<Channel<T>> m_channel;
    std::shared_ptr<Shared> m_shared;
    std::jthread m_thread;
    std::stop_callback<std::function<void()>> m_forwardStop;
};

} // namespace sayvelo
