// The backend that watches a lone modifier key through a `FlagsMonitor`.
#pragma once

#include "HotkeyKit/FlagsMonitor.hpp"
#include "HotkeyKit/HotkeyBackend.hpp"
#include "HotkeyKit/HotkeyEvent.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <unordered_map>

namespace sayvelo {

/// Watches modifier-only hotkeys: turns each transition of its monitor into a pressed or
/// released event for every id bound to that key. Registrations survive `stop()` and `start()`.
/// Any thread; serialises internally. Owned by the registry.
class FlagsMonitorBackend final : public HotkeyBackend {
public:
    FlagsMonitorBackend(std::unique_ptr<FlagsMonitor> monitor, HotkeyEventCallback yield);
    ~FlagsMonitorBackend() override;

    void start() override;
    void stop() override;
    /// Throws `comboNotYetSupported` for a combination or a key the monitor cannot see.
    void registerHotkey(const HotkeyID &id, const HotkeySpec &spec) override;
    void unregister(const HotkeyID &id) override;
    void unregisterAll() override;
    /// True for a modifier-only spec whose key the monitor can see.
    bool canHandle(const HotkeySpec &spec) const override;

private:
    void handleTransitions(const std::vector<FlagTransition> &transitions);

    std::unique_ptr<FlagsMonitor> m_monitor;
    HotkeyEventCallback m_yield;
    mutable Mutex m_mutex;
    std::unordered_map<HotkeyID, HotkeySpec::ModifierKey>
        m_registrations SAYVELO_GUARDED_BY(m_mutex);
    bool m_isStarted SAYVELO_GUARDED_BY(m_mutex) = false;
};

} // namespace sayvelo
