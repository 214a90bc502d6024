// The schema, one migration at a time. A migration once shipped never changes: later changes
// come as new migrations, because files in the field record which ones they hold.
#include "PersistenceKit/Migrations.hpp"

#include "PersistenceKit/PersistenceError.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <exception>

namespace sayvelo::Migrations {
namespace {

// One schema step. The identifier is a view, so it must point at text that outlives the list, as
// the string literals in migrations() do; the SQL is owned because parts of it are built at run
// time. A file records just the identifier, so editing the SQL changes nothing in files that
// already hold it.
struct Migration {
    std::string_view identifier;
    std::string sql;
};

/// An external-content FTS5 table over `table` and the triggers that keep it in step. SQLite
/// fires no delete trigger for rows a REPLACE conflict removes, so the stores update rows in
/// place instead of replacing them.
std::string fullTextTable(std::string_view table, std::string_view first, std::string_view second)
{
    // The index keeps no copy of the text, so removing an entry means handing FTS5 the old values
    // through its 'delete' command; an update is therefore that delete followed by an insert. The
    // shared rowid ties an entry to its row. The closing 'rebuild' indexes rows that were there
    // before the triggers.
    return fmt::format(
        R"(CREATE VIRTUAL TABLE {0}_fts USING fts5({1}, {2}, tokenize = 'porter', content = '{0}');
CREATE TRIGGER __{0}_fts_ai AFTER INSERT ON {0} BEGIN
    INSERT INTO {0}_fts(rowid, {1}, {2}) VALUES (new.rowid, new.{1}, new.{2});
END;
CREATE TRIGGER __{0}_fts_ad AFTER DELETE ON {0} BEGIN
    INSERT INTO {0}_fts({0}_fts, rowid, {1}, {2}) VALUES ('delete', old.rowid, old.{1}, old.{2});
END;
CREATE TRIGGER __{0}_fts_au AFTER UPDATE ON {0} BEGIN
    INSERT INTO {0}_fts({0}_fts, rowid, {1}, {2}) VALUES ('delete', old.rowid, old.{1}, old.{2});
    INSERT INTO {0}_fts(rowid, {1}, {2}) VALUES (new.rowid, new.{1}, new.{2});
END;
INSERT INTO {0}_fts({0}_fts) VALUES ('rebuild');
)",
        table, first, second);
}

// Builds the v3 SQL from one template, so the three tables get the same sync columns. They must
// already exist: v1 creates transcriptions, v2 creates notes and folders.
std::string syncColumns()
{
    std::string sql;
    for (std::string_view table : {"transcriptions", "notes", "folders"}) {
        // SQLite adds a NOT NULL column only with a non-null default. That default also marks the
        // rows already stored as 'pending', while their user_id and remote_updated_at start as
        // NULL.
        sql += fmt::format(R"(ALTER TABLE {0} ADD COLUMN user_id TEXT;
ALTER TABLE {0} ADD COLUMN remote_updated_at DATETIME;
ALTER TABLE {0} ADD COLUMN sync_status TEXT NOT NULL DEFAULT 'pending';
CREATE INDEX idx_{0}_sync_status ON {0}(sync_status);
CREATE INDEX idx_{0}_user_id ON {0}(user_id);
)",
                           table);
    }
    sql += R"(CREATE TABLE sync_meta (
    table_name TEXT PRIMARY KEY,
    last_synced_at DATETIME,
    last_push_at DATETIME,
    last_pull_at DATETIME
);
)";
    return sql;
}

// The list order is the run order; the number in an identifier is never parsed, so the step from
// v3 to v6 has no effect. Later entries lean on earlier ones: v3 alters tables from v1 and v2, and
// the v8 trigger reads the user_id that v3 adds. A new entry belongs at the end, since placed
// earlier it would run in a different order on old files than on new ones.
const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> all = {
        {"v1-baseline", R"(CREATE TABLE transcriptions (
    id TEXT PRIMARY KEY,
    timestamp DATETIME NOT NULL,
    text TEXT NOT NULL,
    original_text TEXT,
    duration_seconds DOUBLE NOT NULL,
    backend TEXT NOT NULL,
    language TEXT,
    error TEXT
);
CREATE INDEX index_transcriptions_on_timestamp ON transcriptions(timestamp);
CREATE TABLE settings_kv (
    key TEXT PRIMARY KEY,
    value_json TEXT NOT NULL,
    updated_at DATETIME NOT NULL
);
)" + fullTextTable("transcriptions", "text", "original_text")},
        {"v2-notes", R"(CREATE TABLE folders (
    id TEXT PRIMARY KEY,
    parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME NOT NULL,
    deleted_at DATETIME
);
CREATE INDEX idx_folders_parent ON folders(parent_id);
CREATE TABLE notes (
    id TEXT PRIMARY KEY,
    folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    content_markdown TEXT NOT NULL,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL,
    deleted_at DATETIME
);
CREATE INDEX idx_notes_folder ON notes(folder_id);
CREATE INDEX idx_notes_updated ON notes(updated_at);
)" + fullTextTable("notes", "title", "content_markdown") +
                         R"(CREATE TABLE actions (
    id TEXT PRIMARY KEY,
    note_id TEXT REFERENCES notes(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at DATETIME NOT NULL
);
CREATE INDEX idx_actions_note ON actions(note_id);
)"},
        {"v3-sync", syncColumns()},
        {"v6-agent", R"(CREATE TABLE agent_conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL,
    user_id TEXT
);
CREATE INDEX idx_agent_conversations_updated ON agent_conversations(updated_at);
CREATE TABLE agent_messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES agent_conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    tool_calls_json TEXT,
    tool_call_id TEXT,
    tool_name TEXT,
    created_at DATETIME NOT NULL
);
CREATE INDEX idx_agent_messages_conversation ON agent_messages(conversation_id, created_at);
)"},
        {"v7-calendar", R"(CREATE TABLE google_calendar_tokens (
    account_id TEXT PRIMARY KEY,
    email TEXT,
    access_token TEXT NOT NULL,
    refresh_token TEXT,
    expires_at DATETIME NOT NULL,
    scopes TEXT NOT NULL,
    updated_at DATETIME NOT NULL
);
CREATE TABLE google_calendars (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES google_calendar_tokens(account_id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    time_zone TEXT,
    is_selected INTEGER NOT NULL DEFAULT 1,
    last_synced_at DATETIME
);
CREATE INDEX idx_google_calendars_account ON google_calendars(account_id);
CREATE TABLE calendar_events (
    id TEXT PRIMARY KEY,
    calendar_id TEXT NOT NULL REFERENCES google_calendars(id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    starts_at DATETIME NOT NULL,
    ends_at DATETIME NOT NULL,
    meeting_url TEXT,
    location TEXT,
    updated_at DATETIME NOT NULL
);
CREATE INDEX idx_calendar_events_starts_at ON calendar_events(starts_at);
)"},
        // A transcription is deleted outright, so the delete itself must wait to reach the
        // backend, like a change does. Only rows that carry an owner can be there.
        {"v8-sync-deletions", R"(CREATE TABLE sync_deletions (
    table_name TEXT NOT NULL,
    id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    PRIMARY KEY (table_name, id)
);
CREATE TRIGGER __transcriptions_sync_deletion AFTER DELETE ON transcriptions
WHEN old.user_id IS NOT NULL BEGIN
    INSERT OR REPLACE INTO sync_deletions (table_name, id, user_id)
    VALUES ('transcriptions', old.id, old.user_id);
END;
)"},
    };
    return all;
}

// Needs the bookkeeping table to exist, which migrate() sees to first. The table name goes in by
// formatting because SQLite can bind values but not names. A row means the migration is held; the
// statement is finalized on return, so no read stays open.
bool isRecorded(SQLite::Database &connection, std::string_view identifier)
{
    SQLite::Statement query(
        connection, fmt::format("SELECT 1 FROM {} WHERE identifier = ?", kBookkeepingTable));
    query.bind(1, std::string(identifier));
    return query.executeStep();
}

/// Switches foreign-key enforcement off for its lifetime. SQLite ignores the pragma inside a
/// transaction, so the runner switches it between transactions.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(SQLite::Database &connection) : m_connection(connection)
    {
        // Without this, SQL that drops or rebuilds a parent table could set off cascades into its
        // children. apply() checks the references itself before it commits.
        m_connection.exec("PRAGMA foreign_keys = OFF");
    }
    // Turns enforcement on whatever its state was before. An exception must not leave a
    // destructor, least of all while another one is unwinding, as happens when a migration fails.
    ~ForeignKeysOff()
    {
        try {
            m_connection.exec("PRAGMA foreign_keys = ON");
        } catch (const std::exception &) {
            // Only fails on a connection that is already unusable.
        }
    }
    // A copy would switch enforcement back on when it died, while the first object still needed it
    // off.
    ForeignKeysOff(const ForeignKeysOff &) = delete;
    ForeignKeysOff &operator=(const ForeignKeysOff &) = delete;

private:
    SQLite::Database &m_connection;
};

// Runs one migration and records it in a single transaction, so a file holds both or neither. The
// connection must not be inside a transaction already, or BEGIN fails.
void apply(SQLite::Database &connection, const Migration &migration)
{
    ForeignKeysOff foreignKeysOff(connection);
    // IMMEDIATE takes the write lock here, not at the first write. If two connections both found
    // v8-sync-deletions unrecorded, the second gets the lock after the first has finished, finds
    // the row and commits an empty transaction. A failure here is outside the try block, as there
    // is nothing to roll back yet.
    connection.exec("BEGIN IMMEDIATE");
    try {
        // Another connection, of this process or another program, may have run it since the
        // caller looked: only the write lock held from here on makes the answer final.
        if (isRecorded(connection, migration.identifier)) {
            connection.exec("COMMIT");
            return;
        }
        connection.exec(migration.sql);
        SQLite::Statement record(
            connection, fmt::format("INSERT INTO {} (identifier) VALUES (?)", kBookkeepingTable));
        record.bind(1, std::string(migration.identifier));
        record.exec();
        // Gives one row for each broken reference, with the table name in column 0, so no row
        // means the references hold. It must run before COMMIT: the throw then undoes both the
        // schema change and its record.
        SQLite::Statement check(connection, "PRAGMA foreign_key_check");
        if (check.executeStep()) {
            throw PersistenceError::migrationFailed(
                fmt::format("foreign key violation in table {}", check.getColumn(0).getString()));
        }
        connection.exec("COMMIT");
    } catch (...) {
        try {
            connection.exec("ROLLBACK");
        } catch (const std::exception &) {
            // SQLite may already have rolled back on its own (for example after SQLITE_FULL).
        }
        // The inner handler has ended by now, so this rethrows the migration's own error and not
        // one from ROLLBACK.
        throw;
    }
}

} // namespace

// The names in run order, copied once from the migration list on first use.
const std::vector<std::string> &identifiers()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto &migration : migrations()) {
            result.emplace_back(migration.identifier);
        }
        return result;
    }();
    return names;
}

// Applies the missing migrations up to and including upTo; a name that matches none runs them all.
// On a file holding v1-baseline, upTo "v3-sync" applies v2-notes and v3-sync, then stops. Each has
// its own transaction, so after a failure the earlier ones stay and the next call resumes at the
// one that failed.
void migrate(SQLite::Database &connection, std::string_view upTo)
{
    try {
        connection.exec(
            fmt::format("CREATE TABLE IF NOT EXISTS {} (identifier TEXT NOT NULL PRIMARY KEY)",
                        kBookkeepingTable));
        for (const auto &migration : migrations()) {
            // A first look without the write lock, so a file that is up to date starts no
            // migration transaction. apply() repeats the question under the lock.
            if (!isRecorded(connection, migration.identifier)) {
                apply(connection, migration);
            }
            // Compared even when the migration was already recorded, or a file past upTo would go
            // on to later ones.
            if (migration.identifier == upTo) {
                break;
            }
        }
    } catch (const PersistenceError &) {
        throw;
    } catch (const std::exception &error) {
        throw PersistenceError::migrationFailed(error.what());
    }
}

} // namespace sayvelo::Migrations
