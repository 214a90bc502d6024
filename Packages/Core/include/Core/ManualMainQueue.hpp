// A main queue that a test drains by hand.
#pragma once

#include "Core/Assert.hpp"
#include "Core/MainQueue.hpp"
#include "Core/Mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>

namespace sayvelo {

/// Collects posted tasks until the test runs them on its own thread. `post` from any thread;
/// the run methods from the test's thread only. Owned by the test.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue() = default;
    ~ManualMainQueue() override;
    void post(UniqueFunction<void()> task) override;

    /// Runs queued tasks, including ones they post, until none is left; returns how many ran.
    std::size_t runUntilIdle();
    /// Runs tasks as they arrive (waiting in real time for posts from worker threads) until
    /// `done()` holds or `timeout` passes; returns whether `done()` held.
    bool runUntil(const std::function<bool()> &done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::size_t pending() const;

private:
    mutable Mutex m_mutex;
    std::condition_variable_any m_posted;
    std::deque<UniqueFunction<void()>> m_tasks SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
