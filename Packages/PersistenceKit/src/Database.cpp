// Opening the database, and the start-up pass that lower-cases record identifiers.
#include "PersistenceKit/Database.hpp"

#include "DatabaseFile.hpp"
#include "PersistenceKit/Migrations.hpp"
#include "PersistenceKit/PersistenceError.hpp"
#include "SqliteConnections.hpp"
#include "XdgDataFolder.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace sayvelo {
namespace {

/// A table whose identifiers the pass lower-cases: the column that tells which of two twins
/// changed last, and the columns of other tables that refer to its `id`.
struct SyncedTable {
    std::string_view name;
    std::string_view changedColumn;
    std::vector<std::pair<std::string_view, std::string_view>> references;
};

const std::vector<SyncedTable> &syncedTables()
{
    // Folders record no change time; their creation time is the best hint there is.
    static const std::vector<SyncedTable> tables = {
        {"transcriptions", "timestamp", {}},
        {"notes", "updated_at", {{"actions", "note_id"}}},
        {"folders", "created_at", {{"folders", "parent_id"}, {"notes", "folder_id"}}},
    };
    return tables;
}

void normalizeTable(SQLite::Database &db, const SyncedTable &table)
{
    // Ids and references change one statement at a time; checking the keys at commit lets them
    // pass through states where a reference points at an id that is being renamed.
    db.exec("PRAGMA defer_foreign_keys = ON");

    // Rows whose ids differ only in case become one: every row but the most recently changed of
    // its group goes. It is renamed first so that its removal cascades to nothing: rows that
    // referred to it are pointed at the lower-case id below and so follow the row that stays.
    SQLite::Statement losers(db, fmt::format(R"(SELECT rowid FROM (
    SELECT rowid, ROW_NUMBER() OVER (
        PARTITION BY lower(id)
        ORDER BY {1} DESC, id = lower(id) DESC, rowid DESC) AS rank
    FROM {0}
    WHERE lower(id) IN (SELECT lower(id) FROM {0} GROUP BY lower(id) HAVING COUNT(*) > 1))
WHERE rank > 1)",
                                             table.name, table.changedColumn));
    std::vector<std::int64_t> rowids;
    while (losers.executeStep()) {
        rowids.push_back(losers.getColumn(0).getInt64());
    }
    SQLite::Statement rename(
        db, fmt::format("UPDATE {} SET id = '~merged~' || rowid WHERE rowid = ?", table.name));
    SQLite::Statement remove(db, fmt::format("DELETE FROM {} WHERE rowid = ?", table.name));
    for (auto rowid : rowids) {
        rename.bind(1, rowid);
        rename.exec();
        rename.reset();
        remove.bind(1, rowid);
        remove.exec();
        remove.reset();
    }

    db.exec(fmt::format("UPDATE {0} SET id = lower(id) WHERE id != lower(id)", table.name));
    for (const auto &[other, column] : table.references) {
        db.exec(
            fmt::format("UPDATE {0} SET {1} = lower({1}) WHERE {1} != lower({1})", other, column));
    }
    db.exec(fmt::format(
        "UPDATE {0} SET user_id = lower(user_id) WHERE user_id IS NOT NULL AND user_id != "
        "lower(user_id)",
        table.name));
}

} // namespace

std::filesystem::path Database::defaultFileURL()
{
    return applicationDataFolder() / "tolvane.sqlite";
}

Database::Database(std::unique_ptr<DatabaseWriter> writer) : m_writer(std::move(writer)) {}

Database::Database(const std::filesystem::path &fileURL)
{
    std::error_code ignored; // a folder that cannot be made makes the open below fail
    std::filesystem::create_directories(fileURL.parent_path(), ignored);
    requireRegularFileOrNothing(fileURL);
    try {
        m_writer = std::make_unique<SqliteConnectionPool>(fileURL);
    } catch (const std::exception &error) {
        throw PersistenceError::databaseOpenFailed(error.what());
    }
    m_writer->runExclusive([](SQLite::Database &connection) { Migrations::migrate(connection); });
}

std::unique_ptr<Database> Database::inMemory()
{
    auto database = std::unique_ptr<Database>(
        new Database(std::unique_ptr<DatabaseWriter>(new SqliteSerialConnection())));
    database->m_writer->runExclusive(
        [](SQLite::Database &connection) { Migrations::migrate(connection); });
    return database;
}

Database::~Database() = default;

void Database::normalizeIDCasings()
{
    std::optional<PersistenceError> firstFailure;
    for (const auto &table : syncedTables()) {
        try {
            m_writer->write([&](SQLite::Database &db) { normalizeTable(db, table); });
        } catch (const std::exception &error) {
            if (!firstFailure) {
                firstFailure = PersistenceError::writeFailed(error.what());
            }
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
}

} // namespace sayvelo
