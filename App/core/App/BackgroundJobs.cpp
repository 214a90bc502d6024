// Counting the pool tasks so that the owner's destructor can wait for them.
#include "App/BackgroundJobs.hpp"

namespace sayvelo {

BackgroundJobs::BackgroundJobs(ThreadPool &pool, MainQueue &queue)
    : m_pool(pool), m_queue(queue), m_state(std::make_shared<State>())
{
}

BackgroundJobs::~BackgroundJobs()
{
    m_tokens.invalidateTokens();
    MutexLock lock(m_state->mutex);
    m_state->idle.wait(lock,
                       [this]() SAYVELO_REQUIRES(m_state->mutex) { return m_state->running == 0; });
}

void BackgroundJobs::begin()
{
    MutexLock lock(m_state->mutex);
    ++m_state->running;
}

void BackgroundJobs::finish(State &state)
{
    {
        MutexLock lock(state.mutex);
        --state.running;
    }
    state.idle.notify_all();
}

} // namespace sayvelo
