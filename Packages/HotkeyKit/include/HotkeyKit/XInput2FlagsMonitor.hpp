// Modifier-key transitions from the X server's raw key events.
#pragma once

#include "HotkeyKit/FlagsMonitor.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <mutex>

namespace sayvelo {

class X11EventThread;

/// Watches the right-hand Alt, Super, Ctrl and Shift keys through XInput2 raw key events on
/// the root window of an X connection of its own, so it sees them whichever window has the
/// focus and the keys still reach that window. Keys are matched by their physical position
/// (right Alt also when the layout makes it AltGr / ISO_Level3_Shift). Fn never reaches X, so
/// it cannot be watched. The key states persist across `stop()` and `start()`. Any thread;
/// serialises internally; transitions are reported on the monitor's connection thread. Owned
/// by its `FlagsMonitorBackend`.
class XInput2FlagsMonitor final : public FlagsMonitor {
public:
    XInput2FlagsMonitor();
    ~XInput2FlagsMonitor() override;

    /// Opens the connection and selects raw key events; without an X display or XInput2 the
    /// failure is logged and nothing is reported.
    void start(TransitionsCallback onTransitions) override;
    /// Closes the connection; returns once no callback runs any more.
    void stop() override;
    bool canWatch(HotkeySpec::ModifierKey key) const override;

private:
    struct PhysicalKeys;
    void handleRawKey(const PhysicalKeys &keys, int keycode, bool isPress);

    Logger m_log;
    std::mutex m_lifecycleMutex;
    std::unique_ptr<X11EventThread> m_connection;
    std::unique_ptr<PhysicalKeys> m_keys;
    TransitionsCallback m_onTransitions;
    Mutex m_stateMutex;
    bool m_isDown[4] SAYVELO_GUARDED_BY(m_stateMutex) = {false, false, false, false};
};

} // namespace sayvelo
