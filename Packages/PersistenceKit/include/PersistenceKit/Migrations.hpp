// The ordered schema migrations of the local database and their runner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace sayvelo {

/// The schema's migrations, in order: "v1-baseline", "v2-notes", "v3-sync", "v6-agent",
/// "v7-calendar", "v8-sync-deletions". Stateless; call it on a connection nothing else uses at
/// the time. Other connections, of this process or of other programs, may migrate the same file
/// at once: each migration runs exactly once.
namespace Migrations {

/// The identifiers of every migration, in the order they run.
const std::vector<std::string> &identifiers();

/// The table where the runner records the identifiers of the migrations a database holds.
inline constexpr std::string_view kBookkeepingTable = "schema_migrations";

/// Runs, in order, every migration the database has not recorded, stopping after `upTo` when it
/// is given (an identifier of `identifiers()`). Each migration runs with foreign-key enforcement
/// off in one "BEGIN IMMEDIATE" transaction that first looks again whether it is recorded (and
/// then does nothing), else runs it, records it and checks every foreign key; a failure rolls
/// that migration back, runs no later one and throws
/// `PersistenceError::migrationFailed`. Enforcement is back on when it returns or throws.
/// Must be called outside any transaction.
void migrate(SQLite::Database &connection, std::string_view upTo = {});

} // namespace Migrations
} // namespace sayvelo
