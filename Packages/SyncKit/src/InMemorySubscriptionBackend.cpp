// The in-memory subscription backend: bindings by table and user, events pushed by hand.
#include "SyncKit/InMemorySubscriptionBackend.hpp"

#include <algorithm>

namespace sayvelo {
namespace {

// Keeps one event channel per pair of table and user, so that `emit` can push events by hand to
// whoever subscribed. The bindings live in a `State` held by shared pointer and guarded by its
// mutex; a subscription's cancel action reaches it only weakly. Table "notes" and user "u1" share
// the key "notes|u1".
std::string bindingKey(std::string_view table, std::string_view userID)
{
    std::string key(table);
    key += '|';
    key += userID;
    return key;
}

} // namespace

InMemorySubscriptionBackend::InMemorySubscriptionBackend(ThreadPool &pool)
    : m_pool(pool), m_state(std::make_shared<State>())
{
}

SubscriptionHandle InMemorySubscriptionBackend::subscribe(std::string_view table,
                                                          std::string_view userID)
{
    auto events =
        std::make_shared<Channel<RemoteEvent>>(BufferingPolicy::keepNewest(kEventBufferSize));
    const std::string key = bindingKey(table, userID);
    {
        MutexLock lock(m_state->mutex);
        // A second subscription for the same pair takes over the binding. The earlier channel is
        // not closed here, but `emit` no longer reaches it.
        m_state->bindings.insert_or_assign(
            key, Binding{std::string(table), std::string(userID), events});
    }
    // Weak references let the cancel action outlive the backend and keep neither the bindings nor
    // the channel alive.
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<Channel<RemoteEvent>> weakEvents = events;
    auto subscription = std::make_shared<Subscription>([weakState, weakEvents, key] {
        auto ownEvents = weakEvents.lock();
        if (auto state = weakState.lock()) {
            MutexLock lock(state->mutex);
            const auto found = state->bindings.find(key);
            // Compares channels, not just keys: if A subscribes, B replaces it and A is then
            // cancelled, B's binding must stay.
            if (found != state->bindings.end() && found->second.events == ownEvents) {
                state->bindings.erase(found);
            }
        }
        if (ownEvents) {
            ownEvents->close();
        }
    }, m_pool);
    return {std::move(events), std::move(subscription)};
}

bool InMemorySubscriptionBackend::emit(std::string_view table, std::string_view userID,
                                       RemoteEvent event)
{
    MutexLock lock(m_state->mutex);
    const auto found = m_state->bindings.find(bindingKey(table, userID));
    if (found == m_state->bindings.end()) {
        return false;
    }
    // Sent under the lock, so a cancel cannot remove the binding between the lookup and the send.
    found->second.events->send(std::move(event));
    return true;
}

void InMemorySubscriptionBackend::updateAccessToken(const std::string &token)
{
    MutexLock lock(m_state->mutex);
    m_state->accessToken = token;
}

std::optional<std::string> InMemorySubscriptionBackend::accessToken() const
{
    MutexLock lock(m_state->mutex);
    return m_state->accessToken;
}

std::vector<std::string> InMemorySubscriptionBackend::activeTables() const
{
    std::vector<std::string> tables;
    {
        MutexLock lock(m_state->mutex);
        for (const auto &[key, binding] : m_state->bindings) {
            // Two users bound to the same table make it appear twice.
            tables.push_back(binding.table);
        }
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

} // namespace sayvelo
