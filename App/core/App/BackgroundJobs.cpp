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
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->running == 0; });
}

void BackgroundJobs::begin()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->running;
}

void BackgroundJobs::finish(State &state)
{
    {
        std::lock_guard lock(state.mutex);
        --state.running;
    }
    state.idle.notify_all();
}

} // namespace sayvelo
