// The front of the hotkey module: hands each hotkey to a backend and streams its events.
#pragma once

#include "HotkeyKit/HotkeyBackend.hpp"
#include "HotkeyKit/HotkeyEvent.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sayvelo {

class FlagsMonitor;

/// Hands each hotkey to the first backend able to watch it and delivers every press and
/// release of every registered hotkey on one event stream. Any thread; serialises internally
/// (operations run one at a time; `registeredSpec` and `events` never wait for a backend).
/// Owned by the composition root.
class HotkeyRegistry {
public:
    /// How many events the stream keeps for its consumer; a newer one drops the oldest.
    static constexpr std::size_t kEventBufferSize = 64;

    /// The application's registry: the X11 modifier-only backend (XInput2 raw key events),
    /// then the X11 key-combination backend (key grabs), both reporting to `events()`.
    HotkeyRegistry();
    /// A registry over the given backends, kept unchanged. They keep reporting to the callbacks
    /// they were built with; `events()` is not connected to them.
    explicit HotkeyRegistry(std::vector<std::unique_ptr<HotkeyBackend>> backends);
    /// A registry that watches modifier-only hotkeys through `monitor` only.
    explicit HotkeyRegistry(std::unique_ptr<FlagsMonitor> monitor);
    /// Closes the event stream; its consumer still takes the buffered events.
    ~HotkeyRegistry();

    HotkeyRegistry(const HotkeyRegistry &) = delete;
    HotkeyRegistry &operator=(const HotkeyRegistry &) = delete;

    /// The event stream, for one consumer; every call returns the same channel.
    const std::shared_ptr<Channel<HotkeyEvent>> &events() const { return m_events; }

    /// Starts every backend once; a second call while started does nothing.
    void start();
    /// Stops every backend (also when never started), so a later `start()` starts them again.
    void stop();
    /// Watches `spec` under `id` with the first backend that can, after removing `id` from every
    /// backend. Throws `HotkeyError::comboNotYetSupported` when no backend can (nothing changes),
    /// or the chosen backend's error unchanged; then the hotkey that `id` had before is put back,
    /// so the user keeps a working hotkey.
    void registerHotkey(const HotkeyID &id, const HotkeySpec &spec);
    void unregister(const HotkeyID &id);
    void unregisterAll();
    /// The spec last registered successfully under `id`, or nothing.
    std::optional<HotkeySpec> registeredSpec(const HotkeyID &id) const;

private:
    HotkeyEventCallback makeYield() const;
    HotkeyBackend *backendFor(const HotkeySpec &spec) const;

    std::shared_ptr<Channel<HotkeyEvent>> m_events;
    std::vector<std::unique_ptr<HotkeyBackend>> m_backends;
    // Serialises the operations, which call into the backends.
    Mutex m_operationMutex;
    mutable Mutex m_stateMutex;
    std::unordered_map<HotkeyID, HotkeySpec> m_registrations SAYVELO_GUARDED_BY(m_stateMutex);
    bool m_isStarted SAYVELO_GUARDED_BY(m_operationMutex) = false;
};

} // namespace sayvelo
