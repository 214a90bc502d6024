// A source of modifier-key transitions for the modifier-only backend.
#pragma once

#include "HotkeyKit/FlagTransition.hpp"

#include <functional>
#include <vector>

namespace sayvelo {

/// Reports when the watched modifier keys go down and up. Implementations say where they may
/// be used. Owned by the `FlagsMonitorBackend` that drives it.
class FlagsMonitor {
public:
    /// Receives an ordered, non-empty list of transitions; may be called on any thread.
    using TransitionsCallback = std::function<void(const std::vector<FlagTransition> &)>;

    virtual ~FlagsMonitor() = default;

    /// Begins reporting to `onTransitions`, replacing an earlier start.
    virtual void start(TransitionsCallback onTransitions) = 0;
    /// Stops reporting.
    virtual void stop() = 0;
    /// Whether this source can see `key` at all.
    virtual bool canWatch(HotkeySpec::ModifierKey) const { return true; }
};

} // namespace sayvelo
