// The application's local key-event monitors, as the hotkey capture installs them.
#pragma once

#include "Hotkeys/CapturedKeyEvent.hpp"

#include <cstdint>
#include <functional>

namespace sayvelo {

/// Lets a listener see the key events delivered to the application's own windows, before the
/// windows do. Modifier changes are only observed; a key-down handler returning true consumes
/// the key. A handler may remove monitors, its own included, while it runs. Main thread only;
/// owned by whoever owns the listener.
class KeyEventMonitors {
public:
    using Token = std::uint64_t;
    using FlagsChangedHandler = std::function<void(const CapturedKeyEvent &)>;
    using KeyDownHandler = std::function<bool(const CapturedKeyEvent &)>;

    virtual ~KeyEventMonitors() = default;
    virtual Token addFlagsChangedMonitor(FlagsChangedHandler handler) = 0;
    virtual Token addKeyDownMonitor(KeyDownHandler handler) = 0;
    /// Removes a monitor; an unknown token is ignored.
    virtual void removeMonitor(Token token) = 0;
};

} // namespace sayvelo
