// A subscription backend whose events its owner pushes by hand.
#pragma once

#include "SyncKit/SubscriptionBackend.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class ThreadPool;

/// Records who subscribed to which table and delivers the events `emit` is given; each stream
/// keeps the newest 64 undelivered events. A second
/// subscription for the same table and user replaces the first binding (whose stream stays
/// open); a cancel removes only its own binding and always ends its own stream. Cancel actions
/// do not keep the backend alive. Any thread; serialises internally. Owned by the sync engine or
/// the test that makes it; borrows the pool its subscriptions run late cancels on, which must
/// outlive them.
class InMemorySubscriptionBackend final : public SubscriptionBackend {
public:
    static constexpr std::size_t kEventBufferSize = 64;

    explicit InMemorySubscriptionBackend(ThreadPool &pool);

    SubscriptionHandle subscribe(std::string_view table, std::string_view userID) override;
    /// Remembers the token (see `accessToken`); nothing else changes.
    void updateAccessToken(const std::string &token) override;
    /// The last token handed over, if any.
    std::optional<std::string> accessToken() const;

    /// Puts `event` into the stream of the subscriber for `table` and `userID`; returns whether
    /// there was one (also when its full stream dropped its oldest event).
    bool emit(std::string_view table, std::string_view userID, RemoteEvent event);

    /// The table of every current subscription, in ascending order, once per user.
    std::vector<std::string> activeTables() const;

private:
    struct Binding {
        std::string table;
        std::string userID;
        std::shared_ptr<Channel<RemoteEvent>> events;
    };
    struct State {
        Mutex mutex;
        std::map<std::string, Binding> bindings SAYVELO_GUARDED_BY(mutex);
        std::optional<std::string> accessToken SAYVELO_GUARDED_BY(mutex);
    };

    ThreadPool &m_pool;
    // Shared so a cancel action can outlive the backend without keeping it alive.
    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
