// The observers of a main-thread model, told in the order they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sayvelo {

/// Keeps callbacks by id and calls them in the order they were added. An observer may add or
/// remove observers while it runs (a window taking its sidebar away): each one is looked up
/// again before its call, so a removed observer is never called. Confined to its owner's thread.
template <typename... Args> class ObserverList {
public:
    using Id = std::uint64_t;

    Id add(std::function<void(Args...)> observer)
    {
        const Id id = m_nextId++;
        m_observers.emplace(id, std::move(observer));
        return id;
    }

    void remove(Id id) { m_observers.erase(id); }

    void notify(const Args &...args)
    {
        std::vector<Id> ids;
        ids.reserve(m_observers.size());
        for (const auto &entry : m_observers) {
            ids.push_back(entry.first);
        }
        for (Id id : ids) {
            const auto found = m_observers.find(id);
            if (found != m_observers.end()) {
                auto observer = found->second; // it may remove itself while it runs
                observer(args...);
            }
        }
    }

private:
    std::map<Id, std::function<void(Args...)>> m_observers;
    Id m_nextId = 1;
};

} // namespace sayvelo
