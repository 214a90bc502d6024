// The batch engine resolved from the moment a finishing hotkey event arrives.
#pragma once

#include "Cloud/EngineChoice.hpp"

#include <Core/Mutex.hpp>

#include <condition_variable>
#include <memory>
#include <optional>

namespace sayvelo {

class BackendSelector;
class ThreadPool;

/// The batch engine resolved on the pool from the moment a finishing hotkey event arrives, so
/// the keyring is read while that event waits for the main thread and the recorder stops. The
/// finish that takes it runs the resolution itself when no worker has begun it yet, so it never
/// waits for a free worker. Any thread; serialises internally.
class EngineResolutionAhead {
public:
    using Choice = std::optional<TranscriptionEngineChoice>;

    /// Sets the resolution going on `pool`; `backends` must outlive the job.
    static std::shared_ptr<EngineResolutionAhead> begin(ThreadPool &pool,
                                                        const BackendSelector &backends);

    explicit EngineResolutionAhead(const BackendSelector &backends) : m_backends(backends) {}

    /// The choice, once resolved here or on the pool.
    Choice take();

private:
    void resolveOnce();

    const BackendSelector &m_backends;
    Mutex m_mutex;
    std::condition_variable_any m_resolved;
    bool m_claimed SAYVELO_GUARDED_BY(m_mutex) = false;
    std::optional<Choice> m_choice SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
