// The synced "transcriptions" table.
#pragma once

#include "SyncKit/SyncedTable.hpp"

#include <Core/AppClock.hpp>

namespace sayvelo {

/// The "transcriptions" table (see `SyncedTable`). A remote transcription overwrites the stored one
/// unless that has local changes waiting; a remote delete removes it. Any thread; holds no state.
/// Owned by the sync engine; borrows the clock.
class TranscriptionsSyncable final : public SyncedTable {
public:
    static constexpr std::string_view kTableName = "transcriptions";

    explicit TranscriptionsSyncable(const AppClock &clock);
};

} // namespace sayvelo
