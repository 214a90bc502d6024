// The annotated mutex and its scoped lock: early release, re-locking and condition waits.
#include <Core/Mutex.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace sayvelo {
namespace {

bool freeFromAnotherThread(Mutex &mutex)
{
    bool taken = false;
    std::thread([&] {
        if (mutex.try_lock()) {
            taken = true;
            mutex.unlock();
        }
    }).join();
    return taken;
}

// A scope that steps out of the lock around a blocking call must leave the mutex free while
// out, hold it again after, and release it exactly once at its end.
TEST(MutexLock, StepsOutAndBackInAndReleasesOnce)
{
    Mutex mutex;
    {
        MutexLock lock(mutex);
        EXPECT_FALSE(freeFromAnotherThread(mutex));
        lock.unlock();
        EXPECT_TRUE(freeFromAnotherThread(mutex));
        lock.lock();
        EXPECT_FALSE(freeFromAnotherThread(mutex));
    }
    EXPECT_TRUE(freeFromAnotherThread(mutex));
    {
        MutexLock lock(mutex);
        lock.unlock();
    }
    EXPECT_TRUE(freeFromAnotherThread(mutex));
}

TEST(MutexLock, ConditionWaitSeesStateSetUnderTheLock)
{
    struct Shared {
        Mutex mutex;
        std::condition_variable_any changed;
        int value SAYVELO_GUARDED_BY(mutex) = 0;
    } shared;

    std::thread writer([&] {
        MutexLock lock(shared.mutex);
        shared.value = 42;
        shared.changed.notify_all();
    });
    int seen = 0;
    {
        MutexLock lock(shared.mutex);
        shared.changed.wait(lock,
                            [&]() SAYVELO_REQUIRES(shared.mutex) { return shared.value != 0; });
        seen = shared.value;
    }
    writer.join();
    EXPECT_EQ(seen, 42);
}

} // namespace
} // namespace sayvelo
