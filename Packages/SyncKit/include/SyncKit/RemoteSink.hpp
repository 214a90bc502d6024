// The one door through which local rows reach the backend.
#pragma once

#include "SyncKit/SendableValue.hpp"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// Stores rows in the backend table of the same name. Both operations block the calling worker
/// thread until the backend has answered and throw on any failure (the caller reads only
/// `what()`); returning means every row was stored (or deleted). Implementations are used from
/// any thread, also for overlapping calls. Owned by the sync engine.
class RemoteSink {
public:
    virtual ~RemoteSink() = default;

    /// Inserts the rows, or updates the stored rows with the same primary key. An empty list
    /// sends nothing.
    virtual void upsert(const std::vector<Payload> &rows, std::string_view table,
                        std::stop_token stop = {}) = 0;
    /// Deletes the rows with these ids; ids the backend does not hold are no error. An empty list
    /// sends nothing.
    virtual void remove(const std::vector<std::string> &ids, std::string_view table,
                        std::stop_token stop = {}) = 0;
};

} // namespace sayvelo
