// A subscription backend whose events its owner pushes by hand.
#pragma once

#include "SyncKit/SubscriptionBackend.hpp"

#include <Core/Assert.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sayvelo {

/// Records who subscribed to which table and delivers the events `emit` is given. A second
/// subscription for the same table and user replaces the first binding (whose stream stays
/// open); a cancel removes only its own binding and always ends its own stream. Cancel actions
/// do not keep the backend alive. Any thread; serialises internally. Owned by the sync engine or
/// the test that makes it.
class InMemorySubscriptionBackend final : public SubscriptionBackend {
public:
    InMemorySubscriptionBackend();

    SubscriptionHandle subscribe(std::string_view table, std::string_view userID) override;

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
        std::mutex mutex;
        std::map<std::string, Binding> bindings SAYVELO_GUARDED_BY(mutex);
    };

    // Shared so a cancel action can outlive the backend without keeping it alive.
    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
