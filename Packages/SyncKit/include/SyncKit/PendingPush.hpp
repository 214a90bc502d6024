// A local row that waits to be pushed to the backend.
#pragma once

#include "SyncKit/SendableValue.hpp"

#include <string>

namespace sayvelo {

/// A waiting row: its key, the complete row image to upsert remotely (with its "id" and
/// "user_id" columns) and its local modification time. Plain value; any thread.
struct PendingPush {
    std::string id;
    Payload payload;
    Instant localUpdatedAt;

    friend bool operator==(const PendingPush &, const PendingPush &) = default;
};

} // namespace sayvelo
