// The first-in, first-out worker of the engine's bind and clear.
#include "Sync/SyncEngineAccount.hpp"

#include <SyncKit/SyncEngine.hpp>

namespace sayvelo {

SyncEngineAccount::SyncEngineAccount(std::shared_ptr<void> owned,
                                     std::unique_ptr<SyncEngine> engine, MainQueue &mainQueue)
    : m_owned(std::move(owned)), m_engine(std::move(engine)), m_mainQueue(mainQueue),
      m_log(Log::make("SyncEngineAccount"))
{
    m_worker = std::thread([this] { run(); });
}

SyncEngineAccount::~SyncEngineAccount()
{
    {
        MutexLock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The worker takes a token after each job: the factory may change only once it has ended.
    m_worker.join();
    m_tokens.invalidateTokens();
    m_engine.reset();
}

void SyncEngineAccount::bind(const AuthSession &session, Completion done)
{
    enqueue(
        "bind", [this, session] { m_engine->bind(session); }, std::move(done));
}

void SyncEngineAccount::clear(Completion done)
{
    enqueue(
        "clear", [this] { m_engine->clear(); }, std::move(done));
}

void SyncEngineAccount::scheduleFlush(std::chrono::milliseconds debounce)
{
    m_engine->scheduleFlush(debounce);
}

void SyncEngineAccount::flush(Completion done)
{
    enqueue(
        "flush", [this] { m_engine->flush(); }, std::move(done));
}

std::shared_ptr<Channel<SyncStatus>> SyncEngineAccount::statusStream()
{
    return m_engine->statusStream();
}

void SyncEngineAccount::enqueue(const char *name, UniqueFunction<void()> work, Completion done)
{
    {
        MutexLock lock(m_mutex);
        m_jobs.push_back(Job{name, std::move(work), std::move(done)});
    }
    m_changed.notify_all();
}

void SyncEngineAccount::run()
{
    for (;;) {
        Job job;
        {
            MutexLock lock(m_mutex);
            m_changed.wait(
                lock, [this]() SAYVELO_REQUIRES(m_mutex) { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // A throw here would end the process, and the jobs queued behind it and the callers waiting
        // for this completion (the start-up's bind, before the auth changes are followed) would
        // wait for good. The engine is left as the call left it; the next bind or clear starts
        // over.
        try {
            job.work();
        } catch (const std::exception &error) {
            m_log->error("sync.{} failed reason={}", job.name, Private{std::string(error.what())});
        } catch (...) {
            m_log->error("sync.{} failed reason=unknown", job.name);
        }
        m_mainQueue.post([token = m_tokens.token(), done = std::move(job.done)]() mutable {
            if (token.isAlive() && done) {
                done();
            }
        });
    }
}

} // namespace sayvelo
