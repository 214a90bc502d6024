// Routing meeting signals, the dictation gate and the cooldown release.
#include "MeetingKit/MeetingDetectionEngine.hpp"

#include <Core/Log.hpp>

#include <atomic>
#include <chrono>
#include <exception>

namespace sayvelo {

using Reason = MeetingDetectionEngine::Reason;

// Turns process and microphone events into meeting notifications, holding them back while the user
// dictates. Pump threads started by bind hand events to this shared state, where route either
// announces a reason or parks it as pending. When dictation ends, setDictating schedules
// flushPending, which routes the parked reason after the cooldown. The mutex guards the flag, the
// pending reason and the active meeting, since pumps, scheduled calls and callers reach them from
// different threads. Pumps and scheduled calls hold the state weakly, so they do not keep it
// alive.
struct MeetingDetectionEngine::State {
    State(Clock::Duration c, Clock &k) : log(Log::make("MeetingDetectionEngine")), clock(k), cooldown(c) {}

    void route(const Reason &reason) SAYVELO_REQUIRES(mutex)
    {
        // A reason that is already active is not announced twice, as when the same application is
        // reported as started again.
        if (activeMeeting == reason) {
            return;
        }
        if (dictating) {
            // There is one slot, so a newer reason replaces an older one. The active meeting is
            // left unchanged, because a deferred reason has not been announced yet.
            pendingReason = reason;
            log->debug("deferring meeting notification — user is dictating");
            return;
        }
        activeMeeting = reason;
        notifications->send(Notification{reason, clock.now()});
    }

    void onProcessEvent(const MeetingProcessDetector::Event &event)
    {
        MutexLock lock(mutex);
        switch (event.kind) {
        case MeetingProcessDetector::Event::Kind::Started:
            route(Reason::process(event.app));
            return;
        case MeetingProcessDetector::Event::Kind::Stopped:
            // Only the application that is currently active ends the meeting. If Zoom was
            // announced and then Discord, Zoom stopping changes nothing. A meeting known from the
            // microphone has no app and is left alone as well.
            if (activeMeeting && activeMeeting->app() &&
                activeMeeting->app()->bundleID == event.app.bundleID) {
                activeMeeting.reset();
            }
            return;
        }
        SAYVELO_UNREACHABLE("unknown process event");
    }

    void onMicEvent(MicActivityListener::Event event)
    {
        MutexLock lock(mutex);
        switch (event) {
        case MicActivityListener::Event::Active:
            // The microphone is the weaker signal: while a meeting is active, it adds no second
            // notification for what is probably the same call.
            if (!activeMeeting) {
                route(Reason::microphone());
            }
            return;
        case MicActivityListener::Event::Inactive:
            // Clears only a meeting that the microphone itself opened; one opened by an
            // application lasts until that application stops.
            if (activeMeeting == Reason::microphone()) {
                activeMeeting.reset();
            }
            return;
        }
        SAYVELO_UNREACHABLE("unknown microphone event");
    }

    void flushPending(const Reason &reason)
    {
        MutexLock lock(mutex);
        // Both conditions may have changed during the cooldown. If dictation has resumed, the
        // reason stays pending for its next end. If the slot was emptied or holds a newer reason,
        // this call is outdated; so of two calls scheduled for one reason, the second does
        // nothing.
        if (dictating || pendingReason != reason) {
            return;
        }
        // Emptied before routing, so that the same reason cannot be flushed again.
        pendingReason.reset();
        route(reason);
    }

    const Logger log;
    Clock &clock;
    const Clock::Duration cooldown;
    // At most the newest eight unread notifications are kept. Shared ownership lets a reader hold
    // the channel after the engine is gone.
    const std::shared_ptr<Channel<Notification>> notifications =
        std::make_shared<Channel<Notification>>(BufferingPolicy::keepNewest(8));

    Mutex mutex;
    bool dictating SAYVELO_GUARDED_BY(mutex) = false;
    std::optional<Reason> pendingReason SAYVELO_GUARDED_BY(mutex);
    std::optional<Reason> activeMeeting SAYVELO_GUARDED_BY(mutex);
};

// The flag is shared with the thread, so it can be set wherever the Pump object has been moved or
// destroyed. Destroying a Pump requests a stop and joins its thread.
struct MeetingDetectionEngine::Pump {
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

namespace {

// Reads `events` until it closes or `stop` is requested, handing each to the engine's state
// while that still exists.
template <typename Event, typename Handle>
std::jthread pumpThread(std::shared_ptr<Channel<Event>> events, Handle handle,
                        std::shared_ptr<std::atomic<bool>> finished)
{
    return std::jthread([events = std::move(events), handle = std::move(handle),
                         finished = std::move(finished)](std::stop_token stop) {
        // An exception that left the thread's function would terminate the process.
        try {
            while (auto event = events->receive(stop)) {
                handle(*event);
            }
        } catch (const std::exception &) {
            // A stream closed with an error simply ends, like one closed without.
        }
        // Set after a normal end and after an error alike, since pruneFinishedPumps removes only
        // pumps that have raised it.
        finished->store(true);
    });
}

} // namespace

MeetingDetectionEngine::MeetingDetectionEngine(Clock::Duration cooldown, Clock &clock)
    : m_state(std::make_shared<State>(cooldown, clock))
{
}

MeetingDetectionEngine::~MeetingDetectionEngine()
{
    // Declared outside the locked block, so the threads are joined after m_pumpMutex is released.
    // Retired pumps are included because they may still be reading.
    std::vector<std::unique_ptr<Pump>> pumps;
    {
        MutexLock lock(m_pumpMutex);
        pumps = std::move(m_pumpTasks);
        for (auto &pump : m_retiredPumps) {
            pumps.push_back(std::move(pump));
        }
    }
    // The pumps' threads stop and are joined here; they hold the state only weakly.
}

std::shared_ptr<Channel<MeetingDetectionEngine::Notification>>
MeetingDetectionEngine::notifications() const
{
    return m_state->notifications;
}

void MeetingDetectionEngine::bind(
    std::shared_ptr<Channel<MeetingProcessDetector::Event>> processEvents,
    std::shared_ptr<Channel<MicActivityListener::Event>> micEvents)
{
    // A strong reference in the handlers would let a pump keep the state alive; with a weak one,
    // an event that arrives after the state is gone is dropped.
    std::weak_ptr<State> weak = m_state;
    auto processPump = std::make_unique<Pump>();
    processPump->thread = pumpThread(
        std::move(processEvents),
        [weak](const MeetingProcessDetector::Event &event) {
            if (auto state = weak.lock()) {
                state->onProcessEvent(event);
            }
        },
        processPump->finished);
    auto micPump = std::make_unique<Pump>();
    micPump->thread = pumpThread(
        std::move(micEvents),
        [weak](MicActivityListener::Event event) {
            if (auto state = weak.lock()) {
                state->onMicEvent(event);
            }
        },
        micPump->finished);

    MutexLock lock(m_pumpMutex);
    for (auto &pump : m_pumpTasks) {
        // Pumps of an earlier bind are set aside, not joined, so bind does not wait for them and
        // they go on reading their channels. They are removed once finished, or by the destructor.
        m_retiredPumps.push_back(std::move(pump));
    }
    m_pumpTasks.clear();
    m_pumpTasks.push_back(std::move(processPump));
    m_pumpTasks.push_back(std::move(micPump));
    pruneFinishedPumps();
}

void MeetingDetectionEngine::setDictating(bool dictating)
{
    std::optional<Reason> pending;
    {
        MutexLock lock(m_state->mutex);
        m_state->dictating = dictating;
        if (!dictating) {
            // Copied, not moved: the reason must remain pending so that flushPending can find it
            // and compare.
            pending = m_state->pendingReason;
        }
    }
    if (!pending) {
        return;
    }
    // The wait compares against the reason pending now, even if a newer one replaces it.
    std::weak_ptr<State> weak = m_state;
    // Scheduled without the state's mutex, which flushPending takes itself. With a cooldown of 5
    // seconds and dictation resumed after 3, the call at 5 finds the flag set and leaves the
    // reason for the next end of dictation.
    m_state->clock.schedule(m_state->cooldown, [weak, reason = std::move(*pending)] {
        if (auto state = weak.lock()) {
            state->flushPending(reason);
        }
    });
}

void MeetingDetectionEngine::stop()
{
    MutexLock lock(m_pumpMutex);
    // Joined here, so no event is read once stop returns; a pump never takes this lock and
    // never blocks while handling an event.
    m_pumpTasks.clear();
    pruneFinishedPumps();
}

void MeetingDetectionEngine::handleForTesting(const MeetingProcessDetector::Event &event)
{
    // Runs on the caller's thread without a pump, so the effect is complete when the call returns.
    m_state->onProcessEvent(event);
}

void MeetingDetectionEngine::handleForTesting(MicActivityListener::Event event)
{
    m_state->onMicEvent(event);
}

// The caller must hold m_pumpMutex, as bind and stop do. Erasing a pump joins its thread.
void MeetingDetectionEngine::pruneFinishedPumps()
{
    // A finished pump's thread has returned or is about to, so joining it does not wait long.
    std::erase_if(m_retiredPumps,
                  [](const std::unique_ptr<Pump> &pump) { return pump->finished->load(); });
}

} // namespace sayvelo
