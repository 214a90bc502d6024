// The real clock: a dispatcher waits on a CLOCK_BOOTTIME timer and hands due tasks to a bounded set
// of workers, starting another while every one it has is busy and the bound allows.
#include "Core/SystemClock.hpp"

#include "Core/Log.hpp"
#include "Core/Mutex.hpp"
#include "Core/UniqueFd.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace sayvelo {
namespace {

// After the kernel refused a worker, the dispatcher asks again this much later while due tasks
// wait for one.
constexpr auto kStartRetry = std::chrono::milliseconds(200);

// The clock's threads carry names, so a debugger, `top -H` and tests can tell them apart.
void nameThisThread(const char *name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

UniqueFd checked(UniqueFd fd, const char *what)
{
    if (!fd.valid()) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return fd;
}

UniqueFd bootTimeTimer()
{
    return UniqueFd(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK));
}

UniqueFd eventFd()
{
    return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

timespec toTimespec(Clock::Duration duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

// Arms `timer` to fire once at `deadline` of CLOCK_BOOTTIME, or disarms it.
void arm(const UniqueFd &timer, std::optional<Clock::TimePoint> deadline)
{
    itimerspec spec{};
    if (deadline) {
        // All zero would disarm it; a deadline that early is long past anyway.
        spec.it_value = toTimespec(std::max(deadline->time_since_epoch(), Clock::Duration(1)));
    }
    ::timerfd_settime(timer.get(), deadline ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
}

void notify(const UniqueFd &event)
{
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the waiter is woken anyway.
    (void)!::write(event.get(), &one, sizeof one);
}

void drain(const UniqueFd &fd)
{
    std::uint64_t count = 0;
    (void)!::read(fd.get(), &count, sizeof count);
}

// Blocks until either descriptor is readable (a negative one is left out).
void waitForEither(int first, int second)
{
    pollfd fds[] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

struct SystemClock::Timers {
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    Timers(std::chrono::milliseconds idleLimit, std::size_t workerLimit)
        : workerIdleLimit(idleLimit), maxWorkers(std::max<std::size_t>(workerLimit, 1)),
          timer(checked(bootTimeTimer(), "timerfd_create")), wake(checked(eventFd(), "eventfd")),
          log(Log::make("SystemClock"))
    {
    }

    // A worker left without work for this long ends; the next task that falls due starts another.
    const std::chrono::milliseconds workerIdleLimit;
    const std::size_t maxWorkers;

    Mutex mutex;
    std::condition_variable_any taskDue;
    // Keyed by (due time, id) so equal due times run in scheduling order.
    std::map<std::pair<TimePoint, TimerId>, UniqueFunction<void()>>
        waiting SAYVELO_GUARDED_BY(mutex);
    // Fallen due, in due order, not yet taken by a worker.
    std::deque<std::pair<TimerId, UniqueFunction<void()>>> due SAYVELO_GUARDED_BY(mutex);
    TimerId nextId SAYVELO_GUARDED_BY(mutex) = 1;
    bool closing SAYVELO_GUARDED_BY(mutex) = false;
    std::list<Worker> workers SAYVELO_GUARDED_BY(mutex);
    std::size_t idleWorkers SAYVELO_GUARDED_BY(mutex) = 0;
    // The kernel refused the last worker asked for; logged once until one starts again.
    bool startFailing SAYVELO_GUARDED_BY(mutex) = false;
    // Set before any other thread sees the clock; joined by its destructor.
    std::thread dispatcher;
    // Fires when the earliest waiting task falls due.
    const UniqueFd timer;
    // Tells the dispatcher that the earliest task changed, that a worker ended or that the clock
    // is closing.
    const UniqueFd wake;
    const Logger log;

    void dispatch()
    {
        for (;;) {
            std::vector<std::thread> ended;
            UniqueFunction<void()> runHere;
            std::optional<std::string> refusal;
            {
                MutexLock lock(mutex);
                if (closing) {
                    return;
                }
                const auto now = BootTimeClock::now();
                while (!waiting.empty() && waiting.begin()->first.first <= now) {
                    auto node = waiting.extract(waiting.begin());
                    due.emplace_back(node.key().second, std::move(node.mapped()));
                }
                for (auto it = workers.begin(); it != workers.end();) {
                    if (it->finished) {
                        ended.push_back(std::move(it->thread));
                        it = workers.erase(it);
                    } else {
                        ++it;
                    }
                }
                bool refused = false;
                if (!due.empty()) {
                    refused = startWorkersLocked(refusal);
                    if (workers.empty()) {
                        // Not one worker to be had: the task runs here rather than wait for a
                        // thread the kernel may not give for a long time.
                        runHere = std::move(due.front().second);
                        due.pop_front();
                    } else {
                        taskDue.notify_all();
                    }
                }
                auto deadline =
                    waiting.empty() ? std::nullopt : std::optional(waiting.begin()->first.first);
                if (refused && idleWorkers < due.size()) {
                    // Ask again a little later for the tasks left waiting for a worker.
                    deadline = std::min(deadline.value_or(TimePoint::max()), now + kStartRetry);
                }
                arm(timer, deadline);
            }
            for (auto &thread : ended) {
                thread.join();
            }
            if (refusal) {
                log->error("clock.worker failed reason={}", *refusal);
            }
            if (runHere) {
                runHere();
                // Whatever the task holds is released before the next one runs.
                runHere = {};
                continue;
            }
            waitForEither(timer.get(), wake.get());
            drain(timer);
            drain(wake);
        }
    }

    // Starts workers until every due task has an idle one or the bound is reached. Returns
    // whether the kernel refused one; `refusal` gets its reason when that is news.
    bool startWorkersLocked(std::optional<std::string> &refusal) SAYVELO_REQUIRES(mutex)
    {
        while (idleWorkers < due.size() && workers.size() < maxWorkers) {
            Worker &worker = workers.emplace_back();
            try {
                worker.thread = std::thread([this, &worker] {
                    nameThisThread("clock-task");
                    work(worker);
                });
            } catch (const std::system_error &error) {
                workers.pop_back();
                if (!startFailing) {
                    refusal = error.what();
                }
                startFailing = true;
                return true;
            }
            ++idleWorkers;
            startFailing = false;
        }
        return false;
    }

    void work(Worker &self)
    {
        MutexLock lock(mutex);
        for (;;) {
            const bool woken =
                taskDue.wait_for(lock, workerIdleLimit,
                                 [&]() SAYVELO_REQUIRES(mutex) { return closing || !due.empty(); });
            if (!woken || closing) {
                --idleWorkers;
                self.finished = true;
                if (!closing) {
                    // Joined now, not when the next task falls due: an ended thread keeps its
                    // stack mapped until it is joined.
                    notify(wake);
                }
                return;
            }
            auto task = std::move(due.front().second);
            due.pop_front();
            --idleWorkers;
            lock.unlock();
            task();
            // Whatever the task holds is released outside the lock: it may reach this clock.
            task = {};
            lock.lock();
            ++idleWorkers;
        }
    }
};

SystemClock::SystemClock(std::chrono::milliseconds workerIdleLimit, std::size_t maxWorkers)
    : m_timers(std::make_unique<Timers>(workerIdleLimit, maxWorkers))
{
    // Started here, where a refusal is the constructor's error, rather than in a `schedule` that
    // has no way to fail.
    m_timers->dispatcher = std::thread([timers = m_timers.get()] {
        nameThisThread("clock");
        timers->dispatch();
    });
}

SystemClock::~SystemClock()
{
    // Dropped tasks are destroyed last, outside the lock.
    std::map<std::pair<TimePoint, TimerId>, UniqueFunction<void()>> waiting;
    std::deque<std::pair<TimerId, UniqueFunction<void()>>> due;
    {
        MutexLock lock(m_timers->mutex);
        m_timers->closing = true;
        waiting = std::move(m_timers->waiting);
        due = std::move(m_timers->due);
    }
    notify(m_timers->wake);
    m_timers->taskDue.notify_all();
    m_timers->dispatcher.join();
    // No worker starts once the dispatcher has ended; each running one ends after its task.
    std::list<Timers::Worker> workers;
    {
        MutexLock lock(m_timers->mutex);
        workers = std::move(m_timers->workers);
    }
    for (auto &worker : workers) {
        worker.thread.join();
    }
}

Instant SystemClock::now() const
{
    return std::chrono::system_clock::now();
}

Clock::TimePoint SystemClock::monotonicNow() const
{
    return BootTimeClock::now();
}

bool SystemClock::sleepFor(Duration duration, std::stop_token stop)
{
    if (stop.stop_requested()) {
        return false;
    }
    if (duration <= Duration::zero()) {
        return true;
    }
    const UniqueFd timer = bootTimeTimer();
    const UniqueFd stopped = stop.stop_possible() ? eventFd() : UniqueFd();
    if (!timer.valid() || (stop.stop_possible() && !stopped.valid())) {
        // Out of descriptors: a wait that stops with the machine beats no wait at all.
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
    }
    itimerspec spec{};
    spec.it_value = toTimespec(duration);
    ::timerfd_settime(timer.get(), 0, &spec, nullptr);
    const std::stop_callback onStop(stop, [&stopped] { notify(stopped); });
    waitForEither(timer.get(), stopped.get());
    return !stop.stop_requested();
}

Clock::TimerId SystemClock::schedule(Duration delay, UniqueFunction<void()> task)
{
    // A task refused by a closing clock is destroyed after the lock is released.
    UniqueFunction<void()> refused;
    MutexLock lock(m_timers->mutex);
    const TimerId id = m_timers->nextId++;
    if (m_timers->closing) {
        refused = std::move(task);
        return id;
    }
    const auto key = std::make_pair(laterBy(monotonicNow(), delay), id);
    const bool earliest = m_timers->waiting.empty() || key < m_timers->waiting.begin()->first;
    m_timers->waiting.emplace(key, std::move(task));
    if (earliest) {
        notify(m_timers->wake);
    }
    return id;
}

bool SystemClock::cancel(TimerId id)
{
    UniqueFunction<void()> cancelled;
    MutexLock lock(m_timers->mutex);
    auto &waiting = m_timers->waiting;
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [id](const auto &entry) { return entry.first.second == id; });
    if (found != waiting.end()) {
        cancelled = std::move(found->second);
        waiting.erase(found);
        return true;
    }
    auto &due = m_timers->due;
    const auto handed =
        std::find_if(due.begin(), due.end(), [id](const auto &entry) { return entry.first == id; });
    if (handed != due.end()) {
        cancelled = std::move(handed->second);
        due.erase(handed);
        return true;
    }
    return false;
}

std::size_t SystemClock::workerThreadsForTesting() const
{
    MutexLock lock(m_timers->mutex);
    return m_timers->workers.size();
}

} // namespace sayvelo
