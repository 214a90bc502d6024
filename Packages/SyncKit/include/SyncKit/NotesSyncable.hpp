// The synced "notes" table.
#pragma once

#include "SyncKit/SyncedTable.hpp"

#include <Core/AppClock.hpp>

namespace sayvelo {

/// The "notes" table (see `SyncedTable`). A remote note is written only when it is newer than the
/// stored note; deletes are marked in `deleted_at`. Any thread; holds no state. Owned by the sync
/// engine; borrows the clock.
class NotesSyncable final : public SyncedTable {
public:
    static constexpr std::string_view kTableName = "notes";

    explicit NotesSyncable(const AppClock &clock);
};

} // namespace sayvelo
