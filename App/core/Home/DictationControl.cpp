// Observer bookkeeping and the coordinator adapter.
#include "Home/DictationControl.hpp"

#include "Dictation/DictationCoordinator.hpp"

#include <vector>

namespace sayvelo {

// The returned id is the handle for `removeStateObserver`; removing an id that is already gone
// does nothing.
DictationControl::ObserverId DictationControl::addStateObserver(std::function<void()> observer)
{
    const auto id = m_nextId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void DictationControl::removeStateObserver(ObserverId id) { m_observers.erase(id); }

void DictationControl::notifyStateChanged()
{
    // An observer may remove itself or others while it runs.
    std::vector<ObserverId> ids;
    // Ids are collected first so that changes to the map cannot upset the loop. An observer
    // removed meanwhile is skipped by the lookup, and one added meanwhile waits for the next
    // change.
    for (const auto &[id, observer] : m_observers) {
        ids.push_back(id);
    }
    for (const auto id : ids) {
        const auto found = m_observers.find(id);
        if (found != m_observers.end()) {
            // Called through a copy, so the callable survives its own removal.
            auto observer = found->second;
            observer();
        }
    }
}

CoordinatorDictationControl::CoordinatorDictationControl(DictationCoordinator &coordinator)
    : m_coordinator(coordinator)
{
    m_coordinator.addObserver([this](DictationCoordinator::Change change) {
        if (change == DictationCoordinator::Change::State) {
            notifyStateChanged();
        }
    });
}

DictationState CoordinatorDictationControl::state() const { return m_coordinator.state(); }

// Returns without waiting for the toggle; the outcome reaches observers as `State` changes.
void CoordinatorDictationControl::toggle() { m_coordinator.toggleFromMenuBar().detach(); }

} // namespace sayvelo
