// Connecting to the PulseAudio server to tell a refusal from an absent server.
#include "Permissions/PulseAudioMicrophoneProbe.hpp"

#include <AudioKit/AudioDevices.hpp>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <memory>
#include <utility>

namespace sayvelo {
namespace {

// Decides the microphone authorization in two steps: a trial connection to the server, then a look
// at its input devices. tryConnect makes a main loop and a context for each call, drives them on
// the calling thread until the context is ready, fails or runs out of time, and releases both on
// return. authorization turns that outcome into a state and lists devices only after a successful
// connection.
struct MainloopFree {
    void operator()(pa_mainloop *loop) const { pa_mainloop_free(loop); }
};

struct ContextRelease {
    void operator()(pa_context *context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

/// The outcome of one connection attempt: connected, or the server's error code.
struct ConnectResult {
    bool connected = false;
    int error = PA_OK;
};

ConnectResult tryConnect(const std::optional<std::string> &server,
                         std::chrono::milliseconds timeout)
{
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        return {false, PA_ERR_INTERNAL};
    }
    // Declared after the loop so that it is released first: the context works through the loop's
    // API and must not outlive it.
    std::unique_ptr<pa_context, ContextRelease> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Sayvelo permission check"));
    if (!context) {
        return {false, PA_ERR_INTERNAL};
    }
    if (pa_context_connect(context.get(), server ? server->c_str() : nullptr,
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return {false, pa_context_errno(context.get())};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            return {true, PA_OK};
        }
        // Not good means failed or terminated. The error is read before the return releases the
        // context that holds it.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return {false, pa_context_errno(context.get())};
        }
        // The wait shrinks with each turn, so a series of events cannot stretch the total: with a
        // 2000 ms timeout and 1500 ms spent, 500000 microseconds are left.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {false, PA_ERR_TIMEOUT};
        }
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0) {
            return {false, PA_ERR_INTERNAL};
        }
    }
}

} // namespace

PulseAudioMicrophoneProbe::PulseAudioMicrophoneProbe(std::optional<std::string> server,
                                                     std::chrono::milliseconds timeout)
    : m_server(std::move(server)), m_timeout(timeout)
{
}

MicDiagnostics::Authorization PulseAudioMicrophoneProbe::authorization()
{
    using Authorization = MicDiagnostics::Authorization;
    const ConnectResult result = tryConnect(m_server, m_timeout);
    if (!result.connected) {
        // Only PA_ERR_ACCESS counts as a refusal; PA_ERR_TIMEOUT, for example, gives Restricted.
        return result.error == PA_ERR_ACCESS ? Authorization::Denied : Authorization::Restricted;
    }
    return AudioDevices::inputDevices(m_server).empty() ? Authorization::Restricted
                                                        : Authorization::Authorized;
}

} // namespace sayvelo
