// The change callback of the synced stores: replaced at any time, called after a commit.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>

namespace sayvelo {

/// Holds a store's optional change callback. `notify` calls a copy of it on the calling thread
/// with no lock held, so the callback may use the database and even replace itself.
/// Any thread; serialises internally. Owned by its store.
class LocalChangeCallback {
public:
    /// Replaces the callback; an empty function removes it.
    void set(std::function<void()> callback)
    {
        MutexLock lock(m_mutex);
        m_callback = std::move(callback);
    }

    /// Calls the callback, if one is set.
    void notify()
    {
        std::function<void()> callback;
        {
            MutexLock lock(m_mutex);
            callback = m_callback;
        }
        if (callback) {
            callback();
        }
    }

private:
    Mutex m_mutex;
    std::function<void()> m_callback SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
