// Modifier-only hotkeys over a source of modifier-key transitions.
#include "HotkeyKit/FlagsMonitorBackend.hpp"

#include "HotkeyKit/HotkeyError.hpp"

#include <utility>

namespace sayvelo {

// Turns a monitor's modifier-key transitions into hotkey events. Registrations only fill a map
// from id to key; the monitor's callback looks each transition up there and yields an event per
// matching id. The mutex guards the map and the started flag, and is not held during calls to
// start or stop the monitor or to yield.
FlagsMonitorBackend::FlagsMonitorBackend(std::unique_ptr<FlagsMonitor> monitor,
                                         HotkeyEventCallback yield)
    : m_monitor(std::move(monitor)), m_yield(std::move(yield))
{
    SAYVELO_ASSERT(m_monitor && "a modifier-only backend needs a monitor");
}

// The monitor's stop() returns only once no callback runs any more, so none reaches `this`.
FlagsMonitorBackend::~FlagsMonitorBackend()
{
    m_monitor->stop();
}

void FlagsMonitorBackend::start()
{
    {
        MutexLock lock(m_mutex);
        if (m_isStarted) {
            return;
        }
        // Set before the lock is released, so a concurrent second start returns early.
        m_isStarted = true;
    }
    m_monitor->start(
        [this](const std::vector<FlagTransition> &transitions) { handleTransitions(transitions); });
}

void FlagsMonitorBackend::stop()
{
    {
        MutexLock lock(m_mutex);
        m_isStarted = false;
    }
    // Called without m_mutex: a running callback may need that mutex in handleTransitions, and a
    // monitor that waits for its callbacks would then deadlock.
    m_monitor->stop();
}

void FlagsMonitorBackend::registerHotkey(const HotkeyID &id, const HotkeySpec &spec)
{
    if (!canHandle(spec)) {
        throw HotkeyError::comboNotYetSupported();
    }
    MutexLock lock(m_mutex);
    m_registrations.insert_or_assign(id, spec.modifierKey());
}

void FlagsMonitorBackend::unregister(const HotkeyID &id)
{
    MutexLock lock(m_mutex);
    m_registrations.erase(id);
}

void FlagsMonitorBackend::unregisterAll()
{
    MutexLock lock(m_mutex);
    m_registrations.clear();
}

bool FlagsMonitorBackend::canHandle(const HotkeySpec &spec) const
{
    // The order matters: modifierKey() is valid only for a modifier-only spec.
    return spec.isModifierOnly() && m_monitor->canWatch(spec.modifierKey());
}

void FlagsMonitorBackend::handleTransitions(const std::vector<FlagTransition> &transitions)
{
    std::unordered_map<HotkeyID, HotkeySpec::ModifierKey> registrations;
    {
        MutexLock lock(m_mutex);
        // The copy lets m_yield run unlocked, so it may call back into this backend. An id
        // unregistered meanwhile can still get events from this batch.
        registrations = m_registrations;
    }
    for (const auto &transition : transitions) {
        // Ids sharing a key each get an event, in no fixed order; transitions keep theirs.
        for (const auto &[id, key] : registrations) {
            if (key != transition.key) {
                continue;
            }
            m_yield(transition.direction == FlagTransition::Direction::Down
                        ? HotkeyEvent::pressed(id)
                        : HotkeyEvent::released(id));
        }
    }
}

} // namespace sayvelo
