// What may sit where a database file is opened.
#pragma once

#include <filesystem>

namespace sayvelo {

/// Throws `PersistenceError::databaseOpenFailed` when something other than a regular file (a
/// pipe, a device, a folder) sits at `file`: SQLite would open a pipe and wait on it for a
/// writer. Nothing there passes. Any thread.
void requireRegularFileOrNothing(const std::filesystem::path &file);

} // namespace sayvelo
