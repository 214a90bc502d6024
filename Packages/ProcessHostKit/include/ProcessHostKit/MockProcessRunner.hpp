// An in-memory runner for callers that need no real process.
#pragma once

#include "ProcessHostKit/ProcessRunner.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>
#include <vector>

namespace sayvelo {

/// Answers every run with its handler and remembers every spec it was given. Any thread;
/// serialises its log internally, the handler runs outside the lock.
class MockProcessRunner final : public ProcessRunner {
public:
    /// Called for each run, from the caller's thread; may throw.
    using Handler = std::function<ProcessResult(const ProcessSpec &)>;

    explicit MockProcessRunner(Handler handler) : m_handler(std::move(handler)) {}

    /// Records `spec`, then returns what the handler returns or throws what it throws.
    ProcessResult run(const ProcessSpec &spec) override;

    /// A copy of every spec passed to `run`, in order.
    std::vector<ProcessSpec> calls() const;

private:
    const Handler m_handler;
    mutable Mutex m_mutex;
    std::vector<ProcessSpec> m_callLog SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
