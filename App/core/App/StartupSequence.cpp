// Running the jobs as a chain of completions.
#include "App/StartupSequence.hpp"

#include <exception>
#include <utility>

namespace sayvelo {
namespace {

// Runs named jobs as a chain in which the completion of one job starts the next. run() moves the
// queued jobs into a shared Run, and runNext() starts one job and hands it a completion that calls
// runNext() again. The completions keep the Run alive, so it needs nothing from the
// StartupSequence once run() has returned.
struct Run {
    std::vector<std::pair<std::string, StartupSequence::Job>> jobs;
    Logger log;
    Completion finished;
    std::size_t next = 0;
};

void runNext(const std::shared_ptr<Run> &run)
{
    if (run->next == run->jobs.size()) {
        run->log->info("startup.done");
        if (run->finished) {
            run->finished();
        }
        return;
    }
    // The index moves on before the job runs, because a job that completes at once re-enters
    // runNext() from inside job(advance) and must find the following entry.
    auto &[name, job] = run->jobs[run->next++];
    run->log->info("startup.step job={}", name);
    // Each job moves the sequence on once, whether it completes or fails.
    auto advanced = std::make_shared<bool>(false);
    auto advance = [run, advanced] {
        if (!std::exchange(*advanced, true)) {
            runNext(run);
        }
    };
    try {
        job(advance);
    } catch (const std::exception &error) {
        run->log->error("startup.failed job={} reason={}", name, Private{std::string(error.what())});
        // If the job had already completed before it threw, the flag turns this call into nothing.
        advance();
    } catch (...) {
        run->log->error("startup.failed job={} reason=unknown", name);
        advance();
    }
}

} // namespace

void StartupSequence::add(std::string name, Job job)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_jobs.push_back({std::move(name), std::move(job)});
}

void StartupSequence::run(Logger log, Completion finished)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    auto state = std::make_shared<Run>();
    for (auto &entry : m_jobs) {
        state->jobs.emplace_back(std::move(entry.name), std::move(entry.job));
    }
    m_jobs.clear();
    state->log = std::move(log);
    state->finished = std::move(finished);
    runNext(state);
}

} // namespace sayvelo
