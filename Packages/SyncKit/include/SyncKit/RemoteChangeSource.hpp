// Reading the rows of a synced table that changed on the backend since a moment.
#pragma once

#include "SyncKit/RemoteRow.hpp"

#include <stop_token>
#include <string_view>
#include <vector>

namespace sayvelo {

/// Gives the rows of `table` owned by `userID` that were created, edited or deleted at or after
/// `since`, as far as the table's own date columns tell, oldest first. Blocks the calling worker
/// thread; throws on any failure. Used to catch up on changes made while a realtime channel was not
/// joined. Any thread.
class RemoteChangeSource {
public:
    virtual ~RemoteChangeSource() = default;
    virtual std::vector<RemoteRow> changedSince(std::string_view table, std::string_view userID,
                                                Instant since, std::stop_token stop = {}) = 0;
};

} // namespace sayvelo
