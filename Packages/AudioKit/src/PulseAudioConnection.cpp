// Connecting to PulseAudio on a threaded main loop and reading its sources.
#include "PulseAudioConnection.hpp"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>

namespace sayvelo {
namespace {

// Turns PulseAudio's asynchronous client API into blocking calls. Callbacks run on the main loop's
// own thread, store what they learn in a struct on the caller's stack and signal the loop. The
// caller holds the loop lock and sleeps in `waitLocked` until its condition holds or a timer
// fires. `connect` hands out a connection only once its context is ready, and `sourceList` then
// asks for the server's default source name and its sources.
void signalLoop(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

struct Timeout {
    pa_threaded_mainloop *loop;
    bool fired = false;
};

std::string propertyOr(const pa_proplist *properties, const char *key, const char *fallback)
{
    // A missing property and an empty one both give the fallback.
    const char *value = properties != nullptr ? pa_proplist_gets(properties, key) : nullptr;
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Runs an introspection operation started by `begin` and waits for it to finish.
bool runOperation(const PulseAudioConnection &connection, pa_operation *operation)
{
    // No operation means the request could not be issued, so there is nothing to wait for or
    // release.
    if (operation == nullptr) {
        return false;
    }
    const bool finished = connection.waitLocked(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // After a timeout the callback must not run any more: its userdata points into the stack frame
    // of the caller, which is about to return.
    if (!finished) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return finished;
}

} // namespace

// The result points into `sources`, so it is valid only while this list lives unchanged. A default
// that is a monitor gives null; no other microphone is chosen in its place.
const PulseSource *PulseSourceList::defaultMicrophone() const
{
    for (const auto &source : sources) {
        if (source.name == defaultSourceName) {
            return source.isMonitor ? nullptr : &source;
        }
    }
    return nullptr;
}

std::vector<PulseSource> PulseSourceList::microphones() const
{
    std::vector<PulseSource> out;
    for (const auto &source : sources) {
        if (!source.isMonitor) {
            out.push_back(source);
        }
    }
    return out;
}

std::unique_ptr<PulseAudioConnection>
PulseAudioConnection::connect(const std::optional<std::string> &server, std::string &error)
{
    // Owned from the start, so each early return below runs the destructor, which copes with a
    // missing loop or context.
    std::unique_ptr<PulseAudioConnection> connection(new PulseAudioConnection());
    connection->m_loop = pa_threaded_mainloop_new();
    if (connection->m_loop == nullptr) {
        error = "cannot create the main loop";
        return nullptr;
    }
    connection->m_context =
        pa_context_new(pa_threaded_mainloop_get_api(connection->m_loop), "Sayvelo");
    if (connection->m_context == nullptr) {
        error = "cannot create a context";
        return nullptr;
    }
    // Installed before the loop thread starts, so no lock is needed yet. The callback only wakes
    // the waiter, which reads the state itself.
    pa_context_set_state_callback(
        connection->m_context,
        [](pa_context *, void *loop) { signalLoop(static_cast<pa_threaded_mainloop *>(loop)); },
        connection->m_loop);
    pa_threaded_mainloop_set_name(connection->m_loop, "audio-capture");
    if (pa_threaded_mainloop_start(connection->m_loop) < 0) {
        error = "cannot start the main loop";
        return nullptr;
    }

    // Declared after `connection`, so an early return releases the lock before the destructor
    // stops the loop; stopping it with the lock held would deadlock.
    Lock lock(*connection);
    // A null server name selects the library's default. With NOAUTOSPAWN a missing server is an
    // error instead of being launched.
    if (pa_context_connect(connection->m_context, server ? server->c_str() : nullptr,
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = connection->lastError();
        return nullptr;
    }
    pa_context *context = connection->m_context;
    // Failed and terminated states end the wait too, so a refused connection is reported at once
    // and not after the timeout.
    const bool settled = connection->waitLocked([context] {
        const auto state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        error = "timed out connecting to the sound server";
        return nullptr;
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        error = connection->lastError();
        return nullptr;
    }
    return connection;
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (m_loop == nullptr) {
        return;
    }
    // Disconnecting needs the lock while the loop thread still runs. The lock must be gone before
    // the stop, which joins that thread, and the context is released before the loop whose API it
    // uses.
    if (m_context != nullptr) {
        {
            Lock lock(*this);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    if (m_context != nullptr) {
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
}

bool PulseAudioConnection::waitLocked(const std::function<bool()> &done,
                                      std::chrono::milliseconds timeout) const
{
    if (done()) {
        return true;
    }
    // The timer writes to this local from the loop thread, so it has to be freed before the
    // function returns.
    Timeout state{m_loop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event *timer = api->time_new(
        api, &deadline,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *t = static_cast<Timeout *>(userdata);
            t->fired = true;
            signalLoop(t->loop);
        },
        &state);
    // The wait releases the lock while asleep, which lets callbacks run. Any signal on the loop
    // wakes it, so both conditions are checked again each time.
    while (!done() && !state.fired) {
        pa_threaded_mainloop_wait(m_loop);
    }
    api->time_free(timer);
    // Asked once more, so a condition met just as the timer fired still counts as success.
    return done();
}

std::optional<PulseSourceList> PulseAudioConnection::sourceList() const
{
    struct Query {
        pa_threaded_mainloop *loop;
        PulseSourceList list;
    } query{m_loop, {}};

    Lock lock(*this);
    const bool gotServer =
        runOperation(*this, pa_context_get_server_info(
                                m_context,
                                [](pa_context *, const pa_server_info *info, void *userdata) {
                                    auto *q = static_cast<Query *>(userdata);
                                    if (info != nullptr && info->default_source_name != nullptr) {
                                        // The server info is valid only during the callback, so
                                        // the name is copied.
                                        q->list.defaultSourceName = info->default_source_name;
                                    }
                                    signalLoop(q->loop);
                                },
                                &query));
    if (!gotServer) {
        return std::nullopt;
    }
    const bool gotSources = runOperation(
        *this, pa_context_get_source_info_list(
                   m_context,
                   [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                       auto *q = static_cast<Query *>(userdata);
                       // Called once per source with `eol` 0, then a last time with a nonzero
                       // `eol` and no source.
                       if (eol == 0 && info != nullptr) {
                           PulseSource source;
                           source.index = info->index;
                           source.name = info->name != nullptr ? info->name : "?";
                           source.description =
                               info->description != nullptr && *info->description != '\0'
                                   ? info->description
                                   : "?";
                           source.bus = propertyOr(info->proplist, "device.bus", "?");
                           source.channels = info->sample_spec.channels;
                           source.sampleRate = info->sample_spec.rate;
                           source.sampleFormat = info->sample_spec.format;
                           // A monitor source carries what a sink plays, so it is no microphone.
                           source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                           source.isRunning = info->state == PA_SOURCE_RUNNING;
                           q->list.sources.push_back(std::move(source));
                       }
                       // Signals after each entry are harmless: the waiter sleeps again until the
                       // operation has left the running state.
                       signalLoop(q->loop);
                   },
                   &query));
    if (!gotSources) {
        return std::nullopt;
    }
    // A member of a local is not moved implicitly; without the move the whole list would be
    // copied.
    return std::move(query.list);
}

std::string PulseAudioConnection::lastError() const
{
    return pa_strerror(pa_context_errno(m_context));
}

} // namespace sayvelo
