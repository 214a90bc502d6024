// The interface through which the sync engine listens to a synced table's remote changes.
#pragma once

#include "SyncKit/RemoteEvent.hpp"
#include "SyncKit/Subscription.hpp"

#include <Core/Channel.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// The event stream of one subscription and the handle that ends it.
struct SubscriptionHandle {
    /// Closed when the subscription is cancelled, when the backend's change feed ends, or at once
    /// when subscribing failed. How many undelivered events it keeps is the backend's to say.
    std::shared_ptr<Channel<RemoteEvent>> events;
    std::shared_ptr<Subscription> subscription;
};

/// Opens realtime subscriptions to one table's changes for one user. Never fails: a failed
/// subscription comes back with its stream already closed. Implementations are used from any
/// thread. Owned by the sync engine.
class SubscriptionBackend {
public:
    virtual ~SubscriptionBackend() = default;
    virtual SubscriptionHandle subscribe(std::string_view table, std::string_view userID) = 0;
    /// Hands the refreshed access token of the same account to every open subscription, which
    /// stays open.
    virtual void updateAccessToken(const std::string &token) = 0;
};

} // namespace sayvelo
