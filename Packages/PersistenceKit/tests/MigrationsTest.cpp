// Tests of the schema the migrations build and of the migration runner.
#include <PersistenceKit/Migrations.hpp>

#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <exception>
#include <string>
#include <string_view>

namespace sayvelo {
namespace {

using test::TestDatabase;
using testing::ElementsAre;
using testing::ElementsAreArray;

/// Every object of the schema: tables with their columns and foreign keys, indexes with their
/// columns, and triggers, in name order.
std::vector<std::string> schemaListing(TestDatabase &db)
{
    std::vector<std::string> listing;
    for (const auto &entry :
         db.rows("SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name")) {
        // A row arrives as one string with "|" between the columns, so no name may contain that
        // character. In "index|idx_notes_folder|notes" the bars stand at 5 and 22, and the name is
        // the 22 - 5 - 1 = 16 characters from position 6.
        const auto first = entry.find('|');
        const auto second = entry.find('|', first + 1);
        const auto type = entry.substr(0, first);
        const auto name = entry.substr(first + 1, second - first - 1);
        const auto table = entry.substr(second + 1);
        if (type == "table") {
            std::string line = "table " + name + ":";
            // The column notnull is quoted because the word is also an SQL operator.
            // "(id|TEXT|0|NULL|1)" reads as: may be null, has no default, is first in the primary
            // key. SQLite allows null in a primary key that is not an INTEGER one, hence the 0 for
            // most of the id columns.
            for (const auto &column : db.rows(fmt::format(
                     "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('{}')",
                     name))) {
                line += " (" + column + ")";
            }
            // The order inside the brackets is column, parent table, parent column, action on
            // update, action on delete. from, table and to are SQL keywords and need the quotes.
            for (const auto &key : db.rows(
                     fmt::format("SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM "
                                 "pragma_foreign_key_list('{}')",
                                 name))) {
                line += " fk(" + key + ")";
            }
            listing.push_back(line);
        } else if (type == "index") {
            std::string line = "index " + name + " on " + table + ":";
            // The columns come in their order within the index, which decides what queries the
            // index can serve, so swapping two of them changes the listing.
            for (const auto &column :
                 db.rows(fmt::format("SELECT name FROM pragma_index_info('{}')", name))) {
                line += " " + column;
            }
            listing.push_back(line);
        } else {
            // Triggers are listed by name and table alone, so a change to a trigger's body does
            // not show up here.
            listing.push_back(type + " " + name + " on " + table);
        }
    }
    return listing;
}

TEST(Migrations, NewDatabaseHoldsTheGoldenSchema)
{
    TestDatabase db;
    // Order and number must match exactly, so a migration that adds an object needs its line at
    // the sorted place. The order goes by bytes: "google_calendar_tokens" comes before
    // "google_calendars" because the underscore sorts before "s". The tables ending in _config,
    // _data, _docsize and _idx are made by FTS5 itself and follow from the two search tables.
    EXPECT_THAT(
        schemaListing(db),
        ElementsAreArray(std::vector<std::string>{
            "index idx_actions_note on actions: note_id",
            "index idx_agent_conversations_updated on agent_conversations: updated_at",
            "index idx_agent_messages_conversation on agent_messages: conversation_id created_at",
            "index idx_calendar_events_starts_at on calendar_events: starts_at",
            "index idx_folders_parent on folders: parent_id",
            "index idx_folders_sync_status on folders: sync_status",
            "index idx_folders_user_id on folders: user_id",
            "index idx_google_calendars_account on google_calendars: account_id",
            "index idx_notes_folder on notes: folder_id",
            "index idx_notes_sync_status on notes: sync_status",
            "index idx_notes_updated on notes: updated_at",
            "index idx_notes_user_id on notes: user_id",
            "index idx_transcriptions_sync_status on transcriptions: sync_status",
            "index idx_transcriptions_user_id on transcriptions: user_id",
            "index index_transcriptions_on_timestamp on transcriptions: timestamp",
            "index sqlite_autoindex_actions_1 on actions: id",
            "index sqlite_autoindex_agent_conversations_1 on agent_conversations: id",
            "index sqlite_autoindex_agent_messages_1 on agent_messages: id",
            "index sqlite_autoindex_calendar_events_1 on calendar_events: id",
            "index sqlite_autoindex_folders_1 on folders: id",
            "index sqlite_autoindex_google_calendar_tokens_1 on google_calendar_tokens: account_id",
            "index sqlite_autoindex_google_calendars_1 on google_calendars: id",
            "index sqlite_autoindex_notes_1 on notes: id",
            "index sqlite_autoindex_schema_migrations_1 on schema_migrations: identifier",
            "index sqlite_autoindex_settings_kv_1 on settings_kv: key",
            "index sqlite_autoindex_sync_deletions_1 on sync_deletions: table_name id",
            "index sqlite_autoindex_sync_meta_1 on sync_meta: table_name",
            "index sqlite_autoindex_transcriptions_1 on transcriptions: id",
            "table actions: (id|TEXT|0|NULL|1) (note_id|TEXT|0|NULL|0) (type|TEXT|1|NULL|0) "
            "(payload_json|TEXT|1|NULL|0) (created_at|DATETIME|1|NULL|0) fk(note_id|notes|id|NO "
            "ACTION|CASCADE)",
            "table agent_conversations: (id|TEXT|0|NULL|1) (title|TEXT|1|NULL|0) "
            "(provider|TEXT|1|NULL|0) (model|TEXT|1|NULL|0) (created_at|DATETIME|1|NULL|0) "
            "(updated_at|DATETIME|1|NULL|0) (user_id|TEXT|0|NULL|0)",
            "table agent_messages: (id|TEXT|0|NULL|1) (conversation_id|TEXT|1|NULL|0) "
            "(role|TEXT|1|NULL|0) (content|TEXT|1|NULL|0) (tool_calls_json|TEXT|0|NULL|0) "
            "(tool_call_id|TEXT|0|NULL|0) (tool_name|TEXT|0|NULL|0) (created_at|DATETIME|1|NULL|0) "
            "fk(conversation_id|agent_conversations|id|NO ACTION|CASCADE)",
            "table calendar_events: (id|TEXT|0|NULL|1) (calendar_id|TEXT|1|NULL|0) "
            "(summary|TEXT|1|NULL|0) (starts_at|DATETIME|1|NULL|0) (ends_at|DATETIME|1|NULL|0) "
            "(meeting_url|TEXT|0|NULL|0) (location|TEXT|0|NULL|0) (updated_at|DATETIME|1|NULL|0) "
            "fk(calendar_id|google_calendars|id|NO ACTION|CASCADE)",
            "table folders: (id|TEXT|0|NULL|1) (parent_id|TEXT|0|NULL|0) (name|TEXT|1|NULL|0) "
            "(sort_order|INTEGER|1|0|0) (created_at|DATETIME|1|NULL|0) "
            "(deleted_at|DATETIME|0|NULL|0) (user_id|TEXT|0|NULL|0) "
            "(remote_updated_at|DATETIME|0|NULL|0) (sync_status|TEXT|1|'pending'|0) "
            "fk(parent_id|folders|id|NO ACTION|CASCADE)",
            "table google_calendar_tokens: (account_id|TEXT|0|NULL|1) (email|TEXT|0|NULL|0) "
            "(access_token|TEXT|1|NULL|0) (refresh_token|TEXT|0|NULL|0) "
            "(expires_at|DATETIME|1|NULL|0) (scopes|TEXT|1|NULL|0) (updated_at|DATETIME|1|NULL|0)",
            "table google_calendars: (id|TEXT|0|NULL|1) (account_id|TEXT|1|NULL|0) "
            "(summary|TEXT|1|NULL|0) (time_zone|TEXT|0|NULL|0) (is_selected|INTEGER|1|1|0) "
            "(last_synced_at|DATETIME|0|NULL|0) fk(account_id|google_calendar_tokens|account_id|NO "
            "ACTION|CASCADE)",
            "table notes: (id|TEXT|0|NULL|1) (folder_id|TEXT|0|NULL|0) (title|TEXT|1|NULL|0) "
            "(content_markdown|TEXT|1|NULL|0) (created_at|DATETIME|1|NULL|0) "
            "(updated_at|DATETIME|1|NULL|0) (deleted_at|DATETIME|0|NULL|0) (user_id|TEXT|0|NULL|0) "
            "(remote_updated_at|DATETIME|0|NULL|0) (sync_status|TEXT|1|'pending'|0) "
            "fk(folder_id|folders|id|NO ACTION|SET NULL)",
            "table notes_fts: (title||0|NULL|0) (content_markdown||0|NULL|0)",
            "table notes_fts_config: (k||1|NULL|1) (v||0|NULL|0)",
            "table notes_fts_data: (id|INTEGER|0|NULL|1) (block|BLOB|0|NULL|0)",
            "table notes_fts_docsize: (id|INTEGER|0|NULL|1) (sz|BLOB|0|NULL|0)",
            "table notes_fts_idx: (segid||1|NULL|1) (term||1|NULL|2) (pgno||0|NULL|0)",
            "table schema_migrations: (identifier|TEXT|1|NULL|1)",
            "table settings_kv: (key|TEXT|0|NULL|1) (value_json|TEXT|1|NULL|0) "
            "(updated_at|DATETIME|1|NULL|0)",
            "table sync_deletions: (table_name|TEXT|1|NULL|1) (id|TEXT|1|NULL|2) "
            "(user_id|TEXT|1|NULL|0)",
            "table sync_meta: (table_name|TEXT|0|NULL|1) (last_synced_at|DATETIME|0|NULL|0) "
            "(last_push_at|DATETIME|0|NULL|0) (last_pull_at|DATETIME|0|NULL|0)",
            "table transcriptions: (id|TEXT|0|NULL|1) (timestamp|DATETIME|1|NULL|0) "
            "(text|TEXT|1|NULL|0) (original_text|TEXT|0|NULL|0) (duration_seconds|DOUBLE|1|NULL|0) "
            "(backend|TEXT|1|NULL|0) (language|TEXT|0|NULL|0) (error|TEXT|0|NULL|0) "
            "(user_id|TEXT|0|NULL|0) (remote_updated_at|DATETIME|0|NULL|0) "
            "(sync_status|TEXT|1|'pending'|0)",
            "table transcriptions_fts: (text||0|NULL|0) (original_text||0|NULL|0)",
            "table transcriptions_fts_config: (k||1|NULL|1) (v||0|NULL|0)",
            "table transcriptions_fts_data: (id|INTEGER|0|NULL|1) (block|BLOB|0|NULL|0)",
            "table transcriptions_fts_docsize: (id|INTEGER|0|NULL|1) (sz|BLOB|0|NULL|0)",
            "table transcriptions_fts_idx: (segid||1|NULL|1) (term||1|NULL|2) (pgno||0|NULL|0)",
            "trigger __notes_fts_ad on notes",
            "trigger __notes_fts_ai on notes",
            "trigger __notes_fts_au on notes",
            "trigger __transcriptions_fts_ad on transcriptions",
            "trigger __transcriptions_fts_ai on transcriptions",
            "trigger __transcriptions_fts_au on transcriptions",
            "trigger __transcriptions_sync_deletion on transcriptions",
        }));
    // The rowid gives the order in which the rows were recorded, and so the order in which the
    // migrations ran. The numbers in the identifiers have gaps, so v6-agent comes directly after
    // v3-sync.
    EXPECT_THAT(db.rows("SELECT identifier FROM schema_migrations ORDER BY rowid"),
                ElementsAre("v1-baseline", "v2-notes", "v3-sync", "v6-agent", "v7-calendar",
                            "v8-sync-deletions"));
    // The column list shows neither the tokenizer nor the content option, so these are checked in
    // the stored statement. With the content option the search index keeps no copy of the text: it
    // reads the named table, and the triggers on that table have to keep the index up to date.
    for (const char *table : {"transcriptions", "notes"}) {
        EXPECT_THAT(
            db.value(fmt::format("SELECT sql FROM sqlite_master WHERE name = '{}_fts'", table)),
            testing::AllOf(testing::HasSubstr("fts5("), testing::HasSubstr("tokenize = 'porter'"),
                           testing::HasSubstr(fmt::format("content = '{}'", table))));
    }
}

TEST(Migrations, NewSyncedRowsArePendingAndUnowned)
{
    TestDatabase db;
    // Gives just the columns that have no default and may not be left out, so the values read next
    // come from the schema itself.
    db.exec("INSERT INTO folders (id, name, created_at) VALUES ('f', 'Inbox', '2026-01-01 "
            "00:00:00.000')");
    EXPECT_EQ(db.value("SELECT sort_order, user_id, remote_updated_at, sync_status FROM folders"),
              "0|NULL|NULL|pending");
}

// Deleting a parent row takes its dependants with it, as the foreign keys declare.
TEST(Migrations, DeletesCascadeThroughTheForeignKeys)
{
    TestDatabase db;
    // Parents are inserted before their children, because with foreign keys enforced a statement
    // that leaves a child without its parent fails. Every relation that is tested below gets at
    // least one row, so a count of zero later means that a row was removed.
    db.exec(R"(
INSERT INTO folders (id, parent_id, name, created_at) VALUES
    ('top', NULL, 'Top', '2026-01-01 00:00:00.000'),
    ('mid', 'top', 'Mid', '2026-01-01 00:00:00.000'),
    ('low', 'mid', 'Low', '2026-01-01 00:00:00.000');
INSERT INTO notes (id, folder_id, title, content_markdown, created_at, updated_at) VALUES
    ('n1', 'low', 'Note', 'body', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000');
INSERT INTO actions (id, note_id, type, payload_json, created_at) VALUES
    ('a1', 'n1', 'todo', '{}', '2026-01-01 00:00:00.000');
INSERT INTO agent_conversations (id, title, provider, model, created_at, updated_at) VALUES
    ('c1', 'Chat', 'openai', 'm', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000');
INSERT INTO agent_messages (id, conversation_id, role, content, created_at) VALUES
    ('m1', 'c1', 'user', 'hi', '2026-01-01 00:00:00.000');
INSERT INTO google_calendar_tokens (account_id, access_token, expires_at, scopes, updated_at)
    VALUES ('acc', '', '2026-01-01 00:00:00.000', 's', '2026-01-01 00:00:00.000');
INSERT INTO google_calendars (id, account_id, summary) VALUES ('cal', 'acc', 'Work');
INSERT INTO calendar_events (id, calendar_id, summary, starts_at, ends_at, updated_at) VALUES
    ('e1', 'cal', 'Standup', '2026-01-01 09:00:00.000', '2026-01-01 09:15:00.000',
     '2026-01-01 00:00:00.000');
)");
    // Only the top folder is named, so the other two must go by cascades, "mid" through "top" and
    // "low" through "mid". SQLite does this only on a connection with foreign keys switched on.
    db.exec("DELETE FROM folders WHERE id = 'top'");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM folders"), "0");
    // The note outlives its folder: its key is declared SET NULL, not CASCADE, so deleting folders
    // never deletes notes. The note has to remain for the next step, which deletes it to test its
    // actions.
    EXPECT_EQ(db.value("SELECT folder_id FROM notes WHERE id = 'n1'"), "NULL");
    db.exec("DELETE FROM notes WHERE id = 'n1'");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM actions"), "0");
    db.exec("DELETE FROM agent_conversations WHERE id = 'c1'");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM agent_messages"), "0");
    db.exec("DELETE FROM google_calendar_tokens WHERE account_id = 'acc'");
    // Two levels hang below the account, the calendar and then its event. Counts cannot be
    // negative, so a sum of zero proves that both tables are empty.
    EXPECT_EQ(db.value("SELECT (SELECT COUNT(*) FROM google_calendars) + (SELECT COUNT(*) FROM "
                       "calendar_events)"),
              "0");
}

/// A file that some older version left at `upTo`, holding one transcription.
std::filesystem::path legacyFile(const test::TempDir &dir, std::string_view upTo,
                                 const std::string &extraSql = {})
{
    const auto file = dir.file("old.sqlite");
    // A bare connection, because opening the file through Database would run all the migrations
    // and leave nothing old to upgrade.
    SQLite::Database connection(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    Migrations::migrate(connection, upTo);
    // Inserted after the migration, as the table must exist. The search index must hold this row's
    // words by now, since the upgrade test looks for one of them later.
    connection.exec(
        "INSERT INTO transcriptions (id, timestamp, text, duration_seconds, backend) "
        "VALUES ('t1', '2026-01-01 00:00:00.000', 'kept across the upgrade', 1.5, 'whisper')");
    // With the default empty string there is no statement to run and this does nothing.
    connection.exec(extraSql);
    // The connection closes when the function returns, so the caller can open the file without
    // another user on it.
    return file;
}

TEST(Migrations, UpgradeOfAnOlderFileKeepsItsData)
{
    test::TempDir dir;
    const auto file = legacyFile(dir, "v3-sync");
    // Opening runs the three migrations that the file lacks: v6-agent, v7-calendar and
    // v8-sync-deletions.
    Database database(file);
    const auto identifiers = database.writer().read([](SQLite::Database &db) {
        return db.execAndGet("SELECT group_concat(identifier, ',') FROM schema_migrations")
            .getString();
    });
    EXPECT_EQ(identifiers, "v1-baseline,v2-notes,v3-sync,v6-agent,v7-calendar,v8-sync-deletions");
    // Searches for a word of the old row and joins the two tables by rowid, so it passes only if
    // the index still holds the word and still points to the right row after the upgrade.
    const auto found = database.writer().read([](SQLite::Database &db) {
        return db
            .execAndGet("SELECT transcriptions.id FROM transcriptions JOIN transcriptions_fts "
                        "ON transcriptions_fts.rowid = transcriptions.rowid "
                        "WHERE transcriptions_fts MATCH 'upgrade'")
            .getString();
    });
    EXPECT_EQ(found, "t1");
}

// A table that other software already created makes its migration fail; the file keeps the
// state of the last migration that succeeded, its data included, and a later open fails alike.
TEST(Migrations, FailingMigrationRollsBackAndRunsNoLaterOne)
{
    test::TempDir dir;
    // The file stops at v3-sync and already has a table that v7-calendar wants to create. So
    // v6-agent can succeed, v7-calendar must fail, and v8-sync-deletions must not be reached.
    const auto file = legacyFile(dir, "v3-sync", "CREATE TABLE google_calendars (id TEXT)");
    // The second attempt starts from what the first one left, with v6-agent already recorded. It
    // must skip that one and fail at the same place with the same kind of error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Database database(file);
            // FAIL returns from the test at once and throws nothing, so the handler below cannot
            // swallow it.
            FAIL() << "the open should fail";
        } catch (const PersistenceError &error) {
            EXPECT_EQ(error.kind(), PersistenceError::Kind::MigrationFailed);
            // The message must name the table in the way, so that the cause can be seen from the
            // error alone.
            EXPECT_THAT(error.text(), testing::HasSubstr("google_calendars"));
        }
    }
    // A bare connection again, since Database would try to migrate once more and throw. It opens
    // for reading only, which is SQLiteCpp's default.
    SQLite::Database connection(file.string());
    // v6-agent stays recorded although a later migration failed, which shows that each migration
    // is committed on its own and not all together.
    EXPECT_EQ(connection.execAndGet("SELECT group_concat(identifier, ',') FROM schema_migrations")
                  .getString(),
              "v1-baseline,v2-notes,v3-sync,v6-agent");
    // This table belongs to the complete schema but must be missing here: neither the failed
    // migration nor a later one may leave anything behind.
    EXPECT_FALSE(connection.tableExists("google_calendar_tokens"));
    EXPECT_EQ(connection.execAndGet("SELECT text FROM transcriptions").getString(),
              "kept across the upgrade");
}

// The runner looks at what a file holds, then another connection migrates it before the
// runner's first migration takes the write lock: the runner must find the work done, not run it
// again (its CREATE statements would fail on the tables that now exist).
TEST(Migrations, MigrationsAnotherConnectionRanMeanwhileAreNotRunAgain)
{
    test::TempDir dir;
    const auto file = dir.file("shared.sqlite");
    // This connection creates the file, so it must be opened before the second, which does not ask
    // for creation. The 5000 is the time in milliseconds that either waits for a lock before it
    // gives up.
    SQLite::Database first(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    SQLite::Database second(file.string(), SQLite::OPEN_READWRITE, 5000);
    // Carries the state into the callback through its void pointer. A lambda that captures cannot
    // be turned into the C function pointer that SQLite takes.
    struct Interloper {
        SQLite::Database &connection;
        bool done = false;
        std::string failure;
    } interloper{second, false, {}};
    // Runs when the first connection starts its first write transaction, before it has the lock.
    sqlite3_trace_v2(
        first.getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *, void *sql) {
            auto &other = *static_cast<Interloper *>(context);
            // Compares the whole statement, so the test depends on the runner starting its
            // transaction with exactly these words. If the runner's wording changes, done stays
            // false and the check after the run fails, rather than the test passing without any
            // interference.
            if (!other.done &&
                std::string_view(static_cast<const char *>(sql)) == "BEGIN IMMEDIATE") {
                // Set before the work starts, so the interference happens once, at the first
                // transaction; later ones of the same runner pass through untouched.
                other.done = true;
                try {
                    // Runs to its end inside the callback, while the first connection is held up
                    // just before it takes the lock. The second can therefore write and commit the
                    // complete schema.
                    Migrations::migrate(other.connection);
                } catch (const std::exception &error) {
                    // The exception is caught and kept as text, because it must not travel through
                    // SQLite's C code, which called this lambda. The test reports it afterwards.
                    other.failure = error.what();
                }
            }
            return 0;
        },
        &interloper);
    EXPECT_NO_THROW(Migrations::migrate(first));
    // Without these two checks the test could pass although the other connection never ran or
    // failed halfway, and the first then did all the work itself.
    EXPECT_TRUE(interloper.done);
    EXPECT_EQ(interloper.failure, "");
    // Takes the callback off while its context still exists. The struct is declared after the
    // connection and so is destroyed before it, and the query below would otherwise call back as
    // well.
    sqlite3_trace_v2(first.getHandle(), 0, nullptr, nullptr);
    // Each identifier must appear once, in order: the first connection added no rows for work that
    // the second had already recorded.
    EXPECT_EQ(
        first.execAndGet("SELECT group_concat(identifier, ',') FROM schema_migrations").getString(),
        "v1-baseline,v2-notes,v3-sync,v6-agent,v7-calendar,v8-sync-deletions");
}

} // namespace
} // namespace sayvelo
