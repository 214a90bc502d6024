// The synced tables the application hands to its sync engine.
#pragma once

#include "SyncKit/Syncable.hpp"

#include <Core/AppClock.hpp>

#include <memory>
#include <vector>

namespace sayvelo {

/// Folders, notes and transcriptions, in that order: the order in which a pass pushes them, so
/// a new folder reaches the backend before the notes filed in it.
std::vector<std::unique_ptr<Syncable>> makeSyncedTables(const AppClock &clock);

} // namespace sayvelo
