// The interface through which the registry drives one way of watching hotkeys.
#pragma once

#include "HotkeyKit/HotkeyID.hpp"
#include "HotkeyKit/HotkeySpec.hpp"

namespace sayvelo {

/// One way of watching global hotkeys. Implementations may be used from any thread and
/// serialise internally; their calls block until done. A backend reports events through the
/// `HotkeyEventCallback` it was built with. Owned by the registry.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;

    /// Begins watching the hotkeys registered with it.
    virtual void start() = 0;
    /// Stops watching.
    virtual void stop() = 0;
    /// Watches `spec` and reports it under `id`, replacing what the backend held for `id`.
    /// Throws `HotkeyError` when the hotkey cannot be watched.
    virtual void registerHotkey(const HotkeyID &id, const HotkeySpec &spec) = 0;
    /// Forgets `id`; an id the backend does not hold is ignored. Never fails.
    virtual void unregister(const HotkeyID &id) = 0;
    /// Forgets every id. Never fails.
    virtual void unregisterAll() = 0;
    /// Whether this backend can watch `spec`.
    virtual bool canHandle(const HotkeySpec &spec) const = 0;
};

} // namespace sayvelo
