// The one worker thread on which the settings windows read and write settings, in order.
#pragma once

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/UniqueFunction.hpp>
#include <Core/WeakToken.hpp>

#include <type_traits>
#include <utility>

namespace sayvelo {

/// Runs settings reads, writes and keyring calls off the main thread on a single thread, first
/// in first out, so a later write never overtakes an earlier one and a load started after a
/// write sees it. A job's reply runs on the main queue only while the token it was given is
/// alive, so a pane that went away meanwhile is never touched. Any thread may post; replies
/// run on the main thread. Owned by the settings windows' registration; the destructor runs
/// every job already posted, so no write is lost.
class SettingsWorker {
public:
    explicit SettingsWorker(MainQueue &mainQueue);

    MainQueue &mainQueue() const { return m_mainQueue; }

    /// Runs `job` on the worker; nothing comes back. The job must not throw.
    void post(UniqueFunction<void()> job) { m_thread.post(std::move(job)); }

    /// Runs `job` on the worker, then `reply(result)` on the main queue while `alive` is.
    /// The job must not throw.
    template <typename Job, typename Reply> void run(Job job, WeakToken alive, Reply reply)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Job &>>) {
            m_thread.postTaskAndReply(std::move(job), m_mainQueue,
                                      [alive, reply = std::move(reply)]() mutable {
                                          if (alive.isAlive()) {
                                              reply();
                                          }
                                      });
        } else {
            using Result = std::invoke_result_t<Job &>;
            m_thread.postTaskAndReply(std::move(job), m_mainQueue,
                                      [alive, reply = std::move(reply)](Result result) mutable {
                                          if (alive.isAlive()) {
                                              reply(std::move(result));
                                          }
                                      });
        }
    }

    /// Blocks until every job posted before the call has run. Tests only.
    void waitUntilIdleForTesting();

private:
    MainQueue &m_mainQueue;
    ThreadPool m_thread;
};

} // namespace sayvelo
