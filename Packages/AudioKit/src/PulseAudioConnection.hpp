// A connection to the PulseAudio server on a threaded main loop, and the server's source list.
#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// One source as the server describes it.
struct PulseSource {
    std::uint32_t index = 0;
    /// The server's name of the source (stable across restarts).
    std::string name;
    /// The human-readable description, or "?".
    std::string description;
    /// The "device.bus" property ("usb", "pci", "bluetooth"), or "?".
    std::string bus;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    /// The pa_sample_format_t of the source's own format.
    int sampleFormat = 0;
    /// Monitor sources replay a sink's output; they are not microphones.
    bool isMonitor = false;
    /// Some stream is recording from the source right now.
    bool isRunning = false;
};

/// The default source name and every source, in the server's order.
struct PulseSourceList {
    std::string defaultSourceName;
    std::vector<PulseSource> sources;

    /// The default source when it exists and is not a monitor.
    const PulseSource *defaultMicrophone() const;
    /// The sources that are not monitors.
    std::vector<PulseSource> microphones() const;
};

/// A connected context with its main-loop thread; disconnects and joins the thread on
/// destruction. Any thread; the main-loop lock (see `Lock`) serialises access to the context.
/// Owned by whoever connected it.
class PulseAudioConnection {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    /// Connects to `server` (a PulseAudio server string; none means the usual default, including
    /// $PULSE_SERVER) without spawning a server. Returns nothing and stores the server's reason
    /// in `error` when the connection fails or times out.
    static std::unique_ptr<PulseAudioConnection> connect(const std::optional<std::string> &server,
                                                         std::string &error);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection &) = delete;
    PulseAudioConnection &operator=(const PulseAudioConnection &) = delete;

    pa_threaded_mainloop *loop() const { return m_loop; }
    pa_context *context() const { return m_context; }

    /// Holds the main-loop lock for its lifetime. Never take it on the main-loop thread.
    class Lock {
    public:
        explicit Lock(const PulseAudioConnection &c) : m_loop(c.m_loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    /// With the lock held: waits for main-loop signals until `done()` holds or `timeout` passes;
    /// returns whether `done()` held.
    bool waitLocked(const std::function<bool()> &done,
                    std::chrono::milliseconds timeout = kDefaultTimeout) const;

    /// Reads the default source and the source list; nothing when the server does not answer.
    std::optional<PulseSourceList> sourceList() const;

    /// The context's last error as text.
    std::string lastError() const;

private:
    PulseAudioConnection() = default;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

} // namespace sayvelo
