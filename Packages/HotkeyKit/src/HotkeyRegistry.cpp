// Routing hotkeys to backends and their events to one stream.
#include "HotkeyKit/HotkeyRegistry.hpp"

#include "HotkeyKit/FlagsMonitorBackend.hpp"
#include "HotkeyKit/HotkeyError.hpp"
#include "HotkeyKit/X11HotkeyBackend.hpp"
#include "HotkeyKit/XInput2FlagsMonitor.hpp"

#include <utility>

namespace sayvelo {

// Binds hotkey ids to key specs by handing each spec to the first backend that accepts it, and
// merges the events of its own backends into one channel that keeps the newest kEventBufferSize
// events. Operations that change bindings or start and stop backends hold m_operationMutex from
// start to end. The id-to-spec map has its own m_stateMutex, taken briefly, so a lookup need not
// wait for a slow backend call. Where both are needed, m_operationMutex is taken first.
HotkeyRegistry::HotkeyRegistry()
    : m_events(
          std::make_shared<Channel<HotkeyEvent>>(BufferingPolicy::keepNewest(kEventBufferSize)))
{
    m_backends.push_back(std::make_unique<FlagsMonitorBackend>(
        std::make_unique<XInput2FlagsMonitor>(), makeYield()));
    m_backends.push_back(std::make_unique<X11HotkeyBackend>(makeYield()));
}

HotkeyRegistry::HotkeyRegistry(std::vector<std::unique_ptr<HotkeyBackend>> backends)
    : m_events(
          std::make_shared<Channel<HotkeyEvent>>(BufferingPolicy::keepNewest(kEventBufferSize))),
      m_backends(std::move(backends))
{
}

HotkeyRegistry::HotkeyRegistry(std::unique_ptr<FlagsMonitor> monitor)
    : m_events(
          std::make_shared<Channel<HotkeyEvent>>(BufferingPolicy::keepNewest(kEventBufferSize)))
{
    m_backends.push_back(std::make_unique<FlagsMonitorBackend>(std::move(monitor), makeYield()));
}

HotkeyRegistry::~HotkeyRegistry()
{
    // Backends go first, so no callback yields into the stream while it closes.
    m_backends.clear();
    m_events->close();
}

HotkeyEventCallback HotkeyRegistry::makeYield() const
{
    // The channel is shared so that events yielded during teardown land in a closed stream.
    return [events = m_events](HotkeyEvent event) { events->send(std::move(event)); };
}

// Backends are asked in vector order, so the first match wins. The pointer stays owned by
// m_backends; null means that no backend takes the spec.
HotkeyBackend *HotkeyRegistry::backendFor(const HotkeySpec &spec) const
{
    for (const auto &backend : m_backends) {
        if (backend->canHandle(spec)) {
            return backend.get();
        }
    }
    return nullptr;
}

void HotkeyRegistry::start()
{
    MutexLock operation(m_operationMutex);
    if (m_isStarted) {
        return;
    }
    m_isStarted = true;
    for (const auto &backend : m_backends) {
        backend->start();
    }
}

void HotkeyRegistry::stop()
{
    MutexLock operation(m_operationMutex);
    // There is no m_isStarted check here: X11HotkeyBackend opens its connection on a registration
    // even without start(), and that connection has to be closed too.
    for (const auto &backend : m_backends) {
        backend->stop();
    }
    m_isStarted = false;
}

void HotkeyRegistry::registerHotkey(const HotkeyID &id, const HotkeySpec &spec)
{
    MutexLock operation(m_operationMutex);
    HotkeyBackend *chosen = backendFor(spec);
    // Thrown before any backend is touched, so an existing binding of this id keeps working.
    if (!chosen) {
        throw HotkeyError::comboNotYetSupported();
    }
    // The id is removed from every backend, not just the chosen one, because the new spec may
    // belong to a different backend than the old one. Otherwise both keys would fire for the same
    // id.
    for (const auto &backend : m_backends) {
        backend->unregister(id);
    }
    try {
        chosen->registerHotkey(id, spec);
    } catch (...) {
        // Leaving the id unbound would take away the user's dictation hotkey: put the last
        // working one back before reporting the failure.
        std::optional<HotkeySpec> previous;
        {
            MutexLock lock(m_stateMutex);
            if (auto it = m_registrations.find(id); it != m_registrations.end()) {
                previous = it->second;
            }
        }
        if (previous) {
            if (HotkeyBackend *backend = backendFor(*previous)) {
                try {
                    backend->registerHotkey(id, *previous);
                } catch (const std::exception &) {
                    // The old spec could not be restored either, so its entry goes and
                    // registeredSpec() does not report a hotkey that no backend holds.
                    MutexLock lock(m_stateMutex);
                    m_registrations.erase(id);
                }
            }
        }
        // Rethrows the failure of the new spec; an exception from the restore attempt has already
        // been handled and does not replace it.
        throw;
    }
    MutexLock lock(m_stateMutex);
    m_registrations.insert_or_assign(id, spec);
}

void HotkeyRegistry::unregister(const HotkeyID &id)
{
    MutexLock operation(m_operationMutex);
    for (const auto &backend : m_backends) {
        backend->unregister(id);
    }
    MutexLock lock(m_stateMutex);
    m_registrations.erase(id);
}

void HotkeyRegistry::unregisterAll()
{
    MutexLock operation(m_operationMutex);
    for (const auto &backend : m_backends) {
        backend->unregisterAll();
    }
    MutexLock lock(m_stateMutex);
    m_registrations.clear();
}

std::optional<HotkeySpec> HotkeyRegistry::registeredSpec(const HotkeyID &id) const
{
    MutexLock lock(m_stateMutex);
    if (auto it = m_registrations.find(id); it != m_registrations.end()) {
        return it->second;
    }
    return std::nullopt;
}

} // namespace sayvelo
