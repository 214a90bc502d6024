// The sync engine as the application shell drives it: bind and clear in the order they were asked.
#pragma once

#include "App/AccountServices.hpp"
#include "Shell/SyncStatusFeed.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/MainQueue.hpp>
#include <Core/Mutex.hpp>
#include <Core/WeakToken.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

namespace sayvelo {

class SyncEngine;

/// Runs `bind` and `clear` one after another on a worker thread of its own, first in, first out,
/// so a quick sign-in followed by a sign-out always ends with the engine cleared, whatever each
/// call waits for. Completions come back on the main queue, and never after this object is
/// gone; a job whose engine call throws is logged, its completion follows as for any other, and
/// the next job runs. It is also the sidebar's and the Account pane's status feed. Main thread
/// for `bind`, `clear` and `flush`; `scheduleFlush` and `statusStream` from any thread. Owned by
/// the composition root; owns the engine and keeps `owned` (what the engine borrows) alive after
/// it.
class SyncEngineAccount final : public AccountSync, public SyncStatusFeed {
public:
    /// Throws `std::system_error` when the kernel refuses the worker thread.
    SyncEngineAccount(std::shared_ptr<void> owned, std::unique_ptr<SyncEngine> engine,
                      MainQueue &mainQueue);
    /// Finishes the queued work, then stops the engine.
    ~SyncEngineAccount() override;

    void bind(const AuthSession &session, Completion done) override;
    void clear(Completion done) override;
    void scheduleFlush(std::chrono::milliseconds debounce) override;
    void flush(Completion done) override;
    std::shared_ptr<Channel<SyncStatus>> statusStream() override;

    SyncEngine &engine() const { return *m_engine; }

private:
    void enqueue(const char *name, UniqueFunction<void()> work, Completion done);
    void run();

    std::shared_ptr<void> m_owned;
    std::unique_ptr<SyncEngine> m_engine;
    MainQueue &m_mainQueue;
    const Logger m_log;
    WeakTokenFactory m_tokens;
    Mutex m_mutex;
    std::condition_variable_any m_changed;
    struct Job {
        const char *name = "";
        UniqueFunction<void()> work;
        Completion done;
    };
    std::deque<Job> m_jobs SAYVELO_GUARDED_BY(m_mutex);
    bool m_stopping SAYVELO_GUARDED_BY(m_mutex) = false;
    std::thread m_worker;
};

} // namespace sayvelo
