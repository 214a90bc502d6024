// The batch engine resolved from the moment a finishing hotkey event arrives.
#include "Dictation/EngineResolutionAhead.hpp"

#include "Cloud/BackendSelector.hpp"

#include <Core/ThreadPool.hpp>

#include <utility>

namespace sayvelo {

// The job holds a shared pointer of its own, so the object outlives a caller that drops it before
// a worker gets to it.
std::shared_ptr<EngineResolutionAhead> EngineResolutionAhead::begin(ThreadPool &pool,
                                                                    const BackendSelector &backends)
{
    auto ahead = std::make_shared<EngineResolutionAhead>(backends);
    pool.post([ahead] { ahead->resolveOnce(); });
    return ahead;
}

EngineResolutionAhead::Choice EngineResolutionAhead::take()
{
    resolveOnce();
    MutexLock lock(m_mutex);
    m_resolved.wait(lock, [this]() SAYVELO_REQUIRES(m_mutex) { return m_choice.has_value(); });
    // Moves the result out, so only one caller may take it. The outer optional says "resolved";
    // the inner one may still be empty.
    return std::move(*m_choice);
}

void EngineResolutionAhead::resolveOnce()
{
    {
        MutexLock lock(m_mutex);
        // The first caller gets false and resolves; a later one gets true and returns without
        // waiting, which `take` does itself.
        if (std::exchange(m_claimed, true)) {
            return;
        }
    }
    // The selection reads settings, which never fail.
    Choice choice = m_backends.resolveBackend();
    {
        MutexLock lock(m_mutex);
        m_choice.emplace(std::move(choice));
    }
    m_resolved.notify_all();
}

} // namespace sayvelo
