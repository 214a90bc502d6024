// A mutex and its scoped lock that clang's thread-safety analysis understands.
#pragma once

#include "Core/ThreadAnnotations.hpp"

#include <mutex>

namespace sayvelo {

/// A non-recursive mutex the analysis tracks, so members marked `SAYVELO_GUARDED_BY` are
/// checked at every access. Lock it through `MutexLock`; it is `BasicLockable`, so
/// `std::condition_variable_any` waits on a `MutexLock` directly. Any thread.
class SAYVELO_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() SAYVELO_ACQUIRE() { m_mutex.lock(); }
    void unlock() SAYVELO_RELEASE() { m_mutex.unlock(); }
    // The standard's Lockable name, so standard waits and locks accept it.
    bool try_lock() SAYVELO_TRY_ACQUIRE(true) // NOLINT(readability-identifier-naming)
    {
        return m_mutex.try_lock();
    }

    /// Tells the analysis the caller holds this mutex where it cannot see it (checks nothing).
    void assertHeld() const SAYVELO_ASSERT_CAPABILITY(this) {}

private:
    std::mutex m_mutex;
};

/// Holds a `Mutex` from construction to destruction; `unlock()` and `lock()` let a scope step
/// out of the lock around a blocking call (and condition variables use them while waiting).
/// Confined to the thread that constructed it.
class SAYVELO_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex &mutex) SAYVELO_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() SAYVELO_RELEASE()
    {
        if (m_owns) {
            m_mutex.unlock();
        }
    }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

    void lock() SAYVELO_ACQUIRE()
    {
        m_mutex.lock();
        m_owns = true;
    }
    void unlock() SAYVELO_RELEASE()
    {
        m_owns = false;
        m_mutex.unlock();
    }

private:
    Mutex &m_mutex;
    bool m_owns = true;
};

} // namespace sayvelo
