// A row received from the backend.
#pragma once

#include "SyncKit/SendableValue.hpp"

#include <string>

namespace sayvelo {

/// A row from the backend: its key, its remote modification time (for a delete, when the
/// delete took effect) and the columns the backend delivered. Plain value; any thread.
struct RemoteRow {
    std::string id;
    Instant updatedAt;
    Payload payload;

    friend bool operator==(const RemoteRow &, const RemoteRow &) = default;
};

} // namespace sayvelo
