// An asynchronous stream of values from any number of producers to one consumer.
#pragma once

#include "Core/Assert.hpp"
#include "Core/Mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <stop_token>

namespace sayvelo {

/// How a channel buffers values its consumer has not taken yet.
class BufferingPolicy {
public:
    /// Keeps every value.
    static BufferingPolicy unbounded() { return BufferingPolicy(0); }
    /// Keeps at most `count` values; a send to a full channel drops the oldest.
    static BufferingPolicy keepNewest(std::size_t count)
    {
        SAYVELO_ASSERT(count > 0 && "a keep-newest channel holds at least one value");
        return BufferingPolicy(count);
    }
    bool isUnbounded() const { return m_limit == 0; }
    std::size_t limit() const { return m_limit; }

private:
    explicit BufferingPolicy(std::size_t limit) : m_limit(limit) {}
    std::size_t m_limit;
};

/// Values flow from producers on any thread to one consumer. Closing happens exactly once,
/// optionally with an error the consumer sees after it has drained the buffered values. Any
/// thread; serialises internally. Usually shared (std::shared_ptr) by producer and consumer,
/// whose lifetimes are independent.
template <typename T>
class Channel {
public:
    explicit Channel(BufferingPolicy policy = BufferingPolicy::unbounded()) : m_policy(policy) {}
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    /// Queues `value`; returns false (and drops it) when the channel is closed.
    bool send(T value)
    {
        {
            MutexLock lock(m_mutex);
            if (m_closed) {
                return false;
            }
            if (!m_policy.isUnbounded() && m_buffer.size() >= m_policy.limit()) {
                m_buffer.pop_front();
                ++m_dropped;
            }
            m_buffer.push_back(std::move(value));
        }
        m_changed.notify_all();
        return true;
    }

    /// Closes the channel; buffered values stay readable. Returns true for the one call that
    /// closed it; later calls change nothing (their error is ignored).
    bool close(std::exception_ptr error = nullptr)
    {
        {
            MutexLock lock(m_mutex);
            if (m_closed) {
                return false;
            }
            m_closed = true;
            m_error = std::move(error);
        }
        m_changed.notify_all();
        return true;
    }

    /// Blocks until a value arrives, the channel is closed and drained, or `stop` is requested.
    /// Returns nothing at the end or on stop; rethrows the close error once drained.
    std::optional<T> receive(std::stop_token stop = {})
    {
        MutexLock lock(m_mutex);
        m_changed.wait(lock, stop,
                       [&]() SAYVELO_REQUIRES(m_mutex) { return !m_buffer.empty() || m_closed; });
        return takeLocked();
    }

    /// Like `receive`, but gives up after `timeout` (returning nothing).
    template <typename Rep, typename Period>
    std::optional<T> receiveFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {})
    {
        MutexLock lock(m_mutex);
        m_changed.wait_for(lock, stop, timeout, [&]() SAYVELO_REQUIRES(m_mutex) {
            return !m_buffer.empty() || m_closed;
        });
        return takeLocked();
    }

    /// Takes a buffered value without waiting.
    std::optional<T> tryReceive()
    {
        MutexLock lock(m_mutex);
        if (m_buffer.empty()) {
            return std::nullopt;
        }
        return takeLocked();
    }

    bool isClosed() const
    {
        MutexLock lock(m_mutex);
        return m_closed;
    }
    std::size_t size() const
    {
        MutexLock lock(m_mutex);
        return m_buffer.size();
    }
    /// How many values a keep-newest policy has dropped so far.
    std::size_t droppedCount() const
    {
        MutexLock lock(m_mutex);
        return m_dropped;
    }
    /// Drops every buffered value (a new session must not see the last one's leftovers).
    void clear()
    {
        MutexLock lock(m_mutex);
        m_buffer.clear();
    }

private:
    std::optional<T> takeLocked() SAYVELO_REQUIRES(m_mutex)
    {
        if (!m_buffer.empty()) {
            std::optional<T> value(std::move(m_buffer.front()));
            m_buffer.pop_front();
            return value;
        }
        if (m_closed && m_error) {
            std::rethrow_exception(m_error);
        }
        return std::nullopt;
    }

    const BufferingPolicy m_policy;
    mutable Mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<T> m_buffer SAYVELO_GUARDED_BY(m_mutex);
    bool m_closed SAYVELO_GUARDED_BY(m_mutex) = false;
    std::exception_ptr m_error SAYVELO_GUARDED_BY(m_mutex);
    std::size_t m_dropped SAYVELO_GUARDED_BY(m_mutex) = 0;
};

} // namespace sayvelo
