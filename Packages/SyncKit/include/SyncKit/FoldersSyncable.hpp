// The synced "folders" table.
#pragma once

#include "SyncKit/SyncedTable.hpp"

#include <Core/AppClock.hpp>

namespace sayvelo {

/// The "folders" table (see `SyncedTable`). A remote folder overwrites the stored one unless that
/// has local changes waiting; deletes are marked in `deleted_at`. Any thread; holds no state. Owned
/// by the sync engine; borrows the clock.
class FoldersSyncable final : public SyncedTable {
public:
    static constexpr std::string_view kTableName = "folders";

    explicit FoldersSyncable(const AppClock &clock);
};

} // namespace sayvelo
