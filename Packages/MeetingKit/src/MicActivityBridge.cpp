// Following the default source's running state through PulseAudio source events.
#include "MicActivityBridge.hpp"

#include <AudioKit/AudioDevices.hpp>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

// Watches the default microphone source and reports whether it is in use, keeping slow server
// calls off PulseAudio's own thread. A source event arrives on the main-loop thread, where the
// watch merely posts a task; the bridge's thread then runs `notifyChange`, which takes a fresh
// reading and hands it to the callback. Attaching, detaching and reading share that one queue, so
// they run one after another. Opening a watch connects, finds the source and subscribes, in that
// order, with each wait bounded by this time-out.
constexpr pa_usec_t kServerTimeoutMs = 5000;

// Wakes `waitLocked`, which then tests its condition again. The 0 means that the main-loop thread
// does not wait for the woken thread to take note.
void signalLoop(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

} // namespace

/// One connection to the server subscribed to source events, and the source it watches.
/// Made and destroyed on the bridge's thread; its callbacks run on the main-loop thread.
struct MicActivityBridge::Watch {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Fixed once by `open`: events are matched against this index, so a later change of default
    // source is not followed until the next attach.
    std::uint32_t sourceIndex = PA_INVALID_INDEX;
    std::function<void()> onSourceChanged;

    ~Watch()
    {
        if (loop == nullptr) {
            return;
        }
        if (context != nullptr) {
            // Clearing the callbacks under the lock means none can start with a dying `Watch`. The
            // lock must be released before the stop below, which joins the main-loop thread and
            // would deadlock if that thread still needed the lock.
            pa_threaded_mainloop_lock(loop);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_threaded_mainloop_unlock(loop);
        }
        pa_threaded_mainloop_stop(loop);
        // With the loop's thread gone no lock is needed. The context goes before the loop because
        // it was built on the loop's API.
        if (context != nullptr) {
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    }

    // With the loop locked: waits for main-loop signals until `done` holds or the time-out
    // passes; returns whether `done` held. Every callback below signals the loop.
    template <typename Done> bool waitLocked(Done done)
    {
        struct Timer {
            pa_threaded_mainloop *loop;
            bool fired = false;
        } timer{loop};
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        timeval deadline{};
        pa_gettimeofday(&deadline);
        // 5000 ms times 1000 gives 5,000,000 µs from now. The timer is what guarantees a wake-up
        // when the server stays silent.
        pa_timeval_add(&deadline, kServerTimeoutMs * PA_USEC_PER_MSEC);
        pa_time_event *event = api->time_new(
            api, &deadline,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto *t = static_cast<Timer *>(userdata);
                t->fired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        // Waiting releases the lock so that callbacks can run. A signal says only that something
        // happened, hence the loop; a condition that already holds returns without waiting.
        while (!done() && !timer.fired) {
            pa_threaded_mainloop_wait(loop);
        }
        // The event points at `timer` on this stack, so it must be freed before returning. The
        // condition is then tested once more, so an answer that came together with the time-out
        // still counts.
        api->time_free(event);
        return done();
    }

    // Connects and finds the default source; false when there is no server or no real source.
    bool open()
    {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr) {
            return false;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Sayvelo mic listener");
        if (context == nullptr) {
            return false;
        }
        pa_context_set_state_callback(
            context, [](pa_context *, void *userdata) { signalLoop(userdata); }, loop);
        if (pa_threaded_mainloop_start(loop) < 0) {
            return false;
        }
        pa_threaded_mainloop_lock(loop);
        // Each step needs the one before it and a failure skips the rest. The four server waits
        // can take 5 s each, so a stalled server may hold the bridge's thread for about 20 s.
        const bool found = connectLocked() && findDefaultSourceLocked() && subscribeLocked();
        pa_threaded_mainloop_unlock(loop);
        return found;
    }

    bool connectLocked()
    {
        // Without autospawn, a machine with no running server simply fails here instead of having
        // one started by the listener.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return false;
        }
        // Intermediate states such as authorising are good but not ready, so the wait goes on
        // through them. It ends on ready or on failure, and the second check tells the two apart.
        return waitLocked([this] {
                   const auto state = pa_context_get_state(context);
                   return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
               }) &&
               pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    // Takes over the caller's reference to `operation`. True means that it stopped running, not
    // that it found anything; `findDefaultSourceLocked` judges that by what its callbacks stored.
    bool runLocked(pa_operation *operation)
    {
        if (operation == nullptr) {
            return false;
        }
        const bool finished = waitLocked(
            [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!finished) {
            // The callbacks write to a `Query` on the caller's stack. Without the cancel, a late
            // reply would write there after the caller had returned.
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        return finished;
    }

    bool findDefaultSourceLocked()
    {
        struct Query {
            pa_threaded_mainloop *loop;
            std::optional<std::string> name;
            std::uint32_t index = PA_INVALID_INDEX;
        } query{loop, std::nullopt};
        const bool gotServer = runLocked(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *q = static_cast<Query *>(userdata);
                if (info != nullptr && info->default_source_name != nullptr) {
                    // The server info is valid only during the callback, so the name is copied for
                    // the second query.
                    q->name = info->default_source_name;
                }
                signalLoop(q->loop);
            },
            &query));
        if (!gotServer || !query.name) {
            return false;
        }
        const bool gotSource = runLocked(pa_context_get_source_info_by_name(
            context, query.name->c_str(),
            [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                auto *q = static_cast<Query *>(userdata);
                // A monitor replays an output; it is never the microphone.
                if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                    q->index = info->index;
                }
                signalLoop(q->loop);
            },
            &query));
        sourceIndex = query.index;
        return gotSource && sourceIndex != PA_INVALID_INDEX;
    }

    bool subscribeLocked()
    {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *, pa_subscription_event_type_t type, std::uint32_t index,
               void *userdata) {
                auto *watch = static_cast<Watch *>(userdata);
                // `type` packs two values: a changed source is 0x11, whose low bits 0x01 name the
                // source facility and whose 0x10 means change.
                const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
                    kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == watch->sourceIndex) {
                    watch->onSourceChanged();
                }
            },
            this);
        return runLocked(pa_context_subscribe(
            context, PA_SUBSCRIPTION_MASK_SOURCE,
            [](pa_context *, int, void *userdata) { signalLoop(userdata); }, loop));
    }
};

MicActivityBridge::MicActivityBridge()
    : m_queue(std::make_shared<Channel<UniqueFunction<void()>>>())
{
    m_thread = std::jthread([queue = m_queue] {
        while (auto task = queue->receive()) {
            (*task)();
        }
    });
}

MicActivityBridge::~MicActivityBridge()
{
    // The order matters: the removal must be queued before the channel closes, and the join must
    // come before the members go, because queued tasks hold `this`.
    detach();
    m_queue->close();
    m_thread.join();
}

void MicActivityBridge::setOnChange(std::function<void(bool)> onChange)
{
    MutexLock lock(m_mutex);
    m_onChange = std::move(onChange);
}

void MicActivityBridge::attach()
{
    post([this] { install(); });
}

void MicActivityBridge::detach()
{
    post([this] { remove(); });
}

void MicActivityBridge::post(UniqueFunction<void()> task)
{
    m_queue->send(std::move(task));
}

bool MicActivityBridge::currentRunning()
{
    const auto device = AudioDevices::defaultInputDevice();
    return device && device->inUse;
}

void MicActivityBridge::install()
{
    // The old watch goes first, so a failed open leaves nothing watched rather than the earlier
    // source.
    remove();
    auto watch = std::make_unique<Watch>();
    // Runs on the main-loop thread, which must never wait for the server: the reading happens
    // on the bridge's thread, in turn with every other step.
    watch->onSourceChanged = [this] { post([this] { notifyChange(); }); };
    if (!watch->open()) {
        // No server or no real default source: nothing is watched until the next attach.
        return;
    }
    m_watch = std::move(watch);
}

void MicActivityBridge::remove()
{
    // Must run on the bridge's thread, since destroying the watch joins the main-loop thread. A
    // change posted just before this may still be delivered afterwards.
    m_watch.reset();
}

void MicActivityBridge::notifyChange()
{
    std::function<void(bool)> onChange;
    {
        // The callback is copied under the lock and called outside it, so it may itself call
        // `setOnChange` without deadlock. The state is read at call time, so several events in a
        // row can report the same value.
        MutexLock lock(m_mutex);
        onChange = m_onChange;
    }
    if (onChange) {
        onChange(currentRunning());
    }
}

} // namespace sayvelo
