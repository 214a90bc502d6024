// Jobs that run one after another on the main thread, each awaited before the next begins.
#pragma once

#include "App/AccountServices.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>

#include <memory>
#include <string>
#include <vector>

namespace sayvelo {

/// An ordered list of named jobs. A job starts its work and calls its completion (exactly once,
/// on the main thread) when it is done; the next job starts only then. A job that throws instead
/// is logged ("startup.failed job=<name>") and counts as done, so no job's failure stops the
/// others or the application. Main thread only; owned by whoever runs it, and kept alive by the
/// run until the last job completes.
class StartupSequence {
public:
    using Job = UniqueFunction<void(Completion done)>;

    void add(std::string name, Job job);

    /// Logs "startup.step job=<name>" before each job and "startup.done" after the last, then
    /// calls `finished`. Consumes the list.
    void run(Logger log, Completion finished);

private:
    struct Entry {
        std::string name;
        Job job;
    };
    std::vector<Entry> m_jobs;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
