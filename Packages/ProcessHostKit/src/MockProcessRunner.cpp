// The in-memory runner.
#include "ProcessHostKit/MockProcessRunner.hpp"

namespace sayvelo {

// Records each spec under the mutex, then calls the handler unlocked, so a handler may itself use
// `calls` without deadlock.
ProcessResult MockProcessRunner::run(const ProcessSpec &spec)
{
    {
        MutexLock lock(m_mutex);
        m_callLog.push_back(spec);
    }
    return m_handler(spec);
}

std::vector<ProcessSpec> MockProcessRunner::calls() const
{
    MutexLock lock(m_mutex);
    return m_callLog;
}

} // namespace sayvelo
