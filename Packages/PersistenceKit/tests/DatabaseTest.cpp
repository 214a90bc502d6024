// Tests of opening the database, its connections and the identifier-case pass.
#include <PersistenceKit/Database.hpp>

#include <PersistenceKit/PersistenceError.hpp>

#include "TestDatabase.hpp"

#include <TestSupport/PlantedFile.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace sayvelo {
namespace {

using test::TempDir;
using test::TestDatabase;

// Opens databases on temporary files and in memory, and checks what a caller can rely on: the
// schema is migrated once even when openers race, connections carry the right settings, and a
// failed open leaves the file alone. Work goes through writer(), whose read and write hand a
// connection to a callable and pass back its result; a write is a transaction that is undone when
// the callable throws. The later tests fill tables with raw SQL in mixed case, run
// normalizeIDCasings and look at the merged rows and the references between them.
TEST(Database, FirstOpenCreatesFolderFileAndSchema)
{
    TempDir dir;
    // Neither "data" nor "sayvelo" exists yet. SQLite does not create missing folders, so the
    // constructor has to.
    const auto file = dir.path() / "data" / "sayvelo" / "tolvane.sqlite";
    Database database(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(database.writer().read([](SQLite::Database &db) {
        return db.execAndGet("SELECT COUNT(*) FROM schema_migrations").getInt();
    }),
              6);
}

TEST(Database, ReopenKeepsDataAndAppliesNoMigration)
{
    TempDir dir;
    const auto file = dir.file("tolvane.sqlite");
    // The temporary Database is destroyed at the end of this statement, so the file is closed
    // before it is opened again.
    Database(file).writer().write([](SQLite::Database &db) {
        db.exec("INSERT INTO settings_kv VALUES ('k', '1', '2026-01-01 00:00:00.000')");
    });
    // A second run of any migration would fail: its CREATE statements have no IF NOT EXISTS.
    Database reopened(file);
    // Joins both answers in one string: "6 1" means still six recorded migrations and the stored
    // value 1.
    EXPECT_EQ(reopened.writer().read([](SQLite::Database &db) {
        return db
            .execAndGet("SELECT COUNT(*) || ' ' || (SELECT value_json FROM settings_kv) "
                        "FROM schema_migrations")
            .getString();
    }),
              "6 1");
}

/// The migrations a file records, in order.
std::string recordedMigrations(const std::filesystem::path &file)
{
    // Uses a bare SQLiteCpp connection, which opens read-only by default, so looking at the file
    // cannot itself run a migration.
    SQLite::Database connection(file.string());
    return connection.execAndGet("SELECT group_concat(identifier, ',') FROM schema_migrations")
        .getString();
}

// Compared as one string, so a missing, repeated or reordered entry fails. A new migration has to
// be added here, and the count of 6 in the two tests above raised with it.
constexpr const char *kAllMigrations =
    "v1-baseline,v2-notes,v3-sync,v6-agent,v7-calendar,v8-sync-deletions";

// Two programs started together on a missing file: both open it, and each migration runs once.
// Every round is a new file; the openers are started first and let go at once.
TEST(Database, TwoProgramsOpeningOneNewFileAtOnceBothOpenIt)
{
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const auto file = dir.file("round" + std::to_string(round) + ".sqlite");
        // popen runs the command through a shell, and the quotes keep the file's path one
        // argument.
        const std::string command = std::string(DATABASE_OPENER_PATH) + " '" + file.string() + "'";
        FILE *openers[] = {::popen(command.c_str(), "w"), ::popen(command.c_str(), "w")};
        for (FILE *opener : openers) {
            ASSERT_NE(opener, nullptr);
            // The newline on its standard input is the signal that lets an opener go.
            std::fputc('\n', opener);
            // Without the flush the newline would sit in the buffer until pclose. That waits for
            // the first opener before reaching the second, so the two would run one after the
            // other and never race.
            std::fflush(opener);
        }
        for (FILE *opener : openers) {
            // pclose waits for the program to end and returns its wait status. WIFEXITED is
            // checked first because the exit code means nothing for a program killed by a signal.
            const int status = ::pclose(opener);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ": status " << status << " (its error is above)";
        }
        EXPECT_EQ(recordedMigrations(file), kAllMigrations) << "round " << round;
    }
}

// The same within one program: two threads, a database each.
TEST(Database, TwoThreadsOpeningOneNewFileAtOnceBothOpenIt)
{
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const auto file = dir.file("round" + std::to_string(round) + ".sqlite");
        std::latch start(2);
        // Each thread writes its own slot, and the slots are read after both threads have ended,
        // so no lock is needed.
        std::string failures[2];
        {
            // The block around the threads matters: leaving it destroys the jthreads, which joins
            // them before the failures are read.
            std::jthread openers[2];
            for (int i = 0; i < 2; ++i) {
                // The index is captured by value because the loop goes on changing its own copy
                // while the thread runs.
                openers[i] = std::jthread([&, i] {
                    start.arrive_and_wait();
                    try {
                        Database database(file);
                    } catch (const std::exception &error) {
                        // An exception leaving a thread's function would terminate the whole test
                        // program, so its text is kept for the main thread to report.
                        failures[i] = error.what();
                    }
                });
            }
        }
        for (const auto &failure : failures) {
            EXPECT_EQ(failure, "") << "round " << round;
        }
        EXPECT_EQ(recordedMigrations(file), kAllMigrations) << "round " << round;
    }
}

TEST(Database, FileThatIsNoDatabaseFailsToOpenAndStaysUntouched)
{
    TempDir dir;
    // 4096 bytes of 'x' lack the header that an SQLite file starts with.
    const auto file = dir.write("tolvane.sqlite", std::string(4096, 'x'));
    try {
        Database database(file);
        FAIL() << "opened a file that is no database";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::DatabaseOpenFailed);
        EXPECT_THAT(error.userMessage(),
                    testing::StartsWith("Couldn't open the history database: "));
    }
    // The contents must be the same byte for byte: a failed open may not replace the file with a
    // fresh database.
    EXPECT_EQ(TempDir::read(file), std::string(4096, 'x'));
}

// SQLite would open a pipe under the file's name and wait for a writer, holding the start.
TEST(Database, PipeInTheFilesPlaceFailsToOpenWithoutWaiting)
{
    TempDir dir;
    const auto file = dir.file("tolvane.sqlite");
    test::plantPipe(file);
    // The open runs inside waitedOnPipe, which reports whether it got stuck on the pipe.
    EXPECT_FALSE(test::waitedOnPipe(file, [&] {
        try {
            Database database(file);
            // ADD_FAILURE records the failure and carries on; FAIL would return from the lambda
            // alone, not from the test.
            ADD_FAILURE() << "opened a pipe";
        } catch (const PersistenceError &error) {
            // Compares the whole error, so the refusal must come from a check of the file's type
            // and not from an SQLite message.
            EXPECT_EQ(error, PersistenceError::databaseOpenFailed(file.string() +
                                                                  " is not a regular file"));
        }
    }));
    // The pipe must still be there, neither deleted nor replaced by a new file.
    EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// Plain values copied out of a connection, so they can be checked after the connection has been
// given back.
struct Pragmas {
    std::string journalMode;
    int foreignKeys = 0;
    int synchronous = 0;
    bool readOnly = false;
};

Pragmas pragmasOf(SQLite::Database &db)
{
    // foreign_keys and synchronous belong to a connection, not to the file, which is why they are
    // asked of each one separately. sqlite3_db_readonly returns 1 for read-only, 0 for writable
    // and -1 for an unknown name, hence the comparison with 1.
    return Pragmas{db.execAndGet("PRAGMA journal_mode").getString(),
                   db.execAndGet("PRAGMA foreign_keys").getInt(),
                   db.execAndGet("PRAGMA synchronous").getInt(),
                   sqlite3_db_readonly(db.getHandle(), "main") == 1};
}

// SQLite's own defaults (foreign keys off, synchronous FULL) must not reach any connection.
TEST(Database, EveryConnectionHasWalSynchronousNormalAndForeignKeys)
{
    TestDatabase db;
    const auto writer = db.database().writer().write(pragmasOf);
    EXPECT_EQ(writer.journalMode, "wal");
    EXPECT_EQ(writer.foreignKeys, 1);
    EXPECT_EQ(writer.synchronous, 1); // NORMAL
    EXPECT_FALSE(writer.readOnly);

    // Holding every reader at once forces the pool to open all of them.
    constexpr int kReaders = DatabaseWriter::kMaxReaderCount;
    // No reader gets past the latch until kReaders of them hold a connection. If the pool lent out
    // fewer at a time, the test would hang here instead of failing.
    std::latch allInside(kReaders);
    // Sized before the threads start, so each can write its own element while the vector never
    // reallocates.
    std::vector<Pragmas> readers(kReaders);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&, i] {
            readers[i] = db.database().writer().read([&](SQLite::Database &connection) {
                allInside.arrive_and_wait();
                return pragmasOf(connection);
            });
        });
    }
    // Destroying the jthreads joins them, so every element is filled in before the loop below
    // reads it.
    threads.clear();
    for (const auto &reader : readers) {
        EXPECT_EQ(reader.journalMode, "wal");
        EXPECT_EQ(reader.foreignKeys, 1);
        EXPECT_EQ(reader.synchronous, 1);
        EXPECT_TRUE(reader.readOnly);
    }

    // The journal mode is not checked here because an in-memory SQLite database cannot use WAL.
    auto memory = Database::inMemory();
    const auto serial = memory->writer().read(pragmasOf);
    EXPECT_EQ(serial.foreignKeys, 1);
    EXPECT_EQ(serial.synchronous, 1);
}

// A read that starts while a write transaction is open sees the last committed state.
TEST(Database, ReadsSeeCommittedStateWhileAWriteIsInProgress)
{
    TestDatabase db;
    // The two latches fix the order: insert, then read from the main thread, then commit. They are
    // declared before the thread so that they outlive it.
    std::latch inserted(1);
    std::latch readDone(1);
    std::jthread writer([&] {
        db.database().writer().write([&](SQLite::Database &connection) {
            connection.exec("INSERT INTO settings_kv VALUES ('k', '1', '2026-01-01 00:00:00.000')");
            inserted.count_down();
            // Keeps the transaction open with its row inserted but not committed.
            readDone.wait();
        });
    });
    inserted.wait();
    // Must return while the writer is still waiting. If reads queued behind writes this would
    // block forever, since readDone is counted down afterwards.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM settings_kv"), "0");
    readDone.count_down();
    // The thread ends after write has returned, so the commit is done and the next read has to see
    // the row.
    writer.join();
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM settings_kv"), "1");
}

TEST(Database, FailingWriteBodyRollsBackAndPassesItsErrorOn)
{
    TestDatabase file;
    const auto memory = Database::inMemory();
    // Runs the same check on a file and on an in-memory database, as both must roll back.
    for (Database *database : {&file.database(), memory.get()}) {
        // The caller gets the body's own std::logic_error, not one turned into a PersistenceError.
        // The insert has already succeeded by then, so a count of 0 shows that it was undone.
        EXPECT_THROW(database->writer().write([](SQLite::Database &db) {
            db.exec("INSERT INTO settings_kv VALUES ('k', '1', '2026-01-01 00:00:00.000')");
            throw std::logic_error("body failed");
        }),
                     std::logic_error);
        EXPECT_EQ(database->writer().read([](SQLite::Database &db) {
            return db.execAndGet("SELECT COUNT(*) FROM settings_kv").getInt();
        }),
                  0);
    }
}

TEST(Database, DefaultFileFollowsXdgDataHome)
{
    struct Case {
        const char *xdgDataHome;
        const char *expected;
    };
    // An absolute XDG_DATA_HOME is used as it is. A relative one is ignored, giving the same path
    // under HOME as when the variable is not set.
    for (const auto &c : {Case{"/data/home", "/data/home/sayvelo/tolvane.sqlite"},
                          Case{"relative/dir", "/home/u/.local/share/sayvelo/tolvane.sqlite"},
                          Case{nullptr, "/home/u/.local/share/sayvelo/tolvane.sqlite"}}) {
        setenv("HOME", "/home/u", 1);
        if (c.xdgDataHome != nullptr) {
            setenv("XDG_DATA_HOME", c.xdgDataHome, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(Database::defaultFileURL(), c.expected);
    }
}

class NormalizeIDCasings : public testing::Test {
protected:
    // userID is pasted in as SQL, not as text: the default is the keyword NULL, and a real owner
    // must bring its own quotes, as in "'USER-1'".
    void insertTranscription(const std::string &id, const std::string &timestamp,
                             const std::string &text, const std::string &userID = "NULL")
    {
        m_db.exec("INSERT INTO transcriptions (id, timestamp, text, duration_seconds, backend, "
                  "user_id) VALUES ('" +
                  id + "', '" + timestamp + "', '" + text + "', 1, 'b', " + userID + ")");
    }
    /// "id|user_id|text" of every transcription in id order.
    std::vector<std::string> transcriptions()
    {
        return m_db.rows("SELECT id, user_id, text FROM transcriptions ORDER BY id");
    }

    TestDatabase m_db;
};

TEST_F(NormalizeIDCasings, LowerCasesIdsAndOwnersAndKeepsTheNewestTwin)
{
    // For "aaaa" and "AAAA" the upper-case row is a day newer, so its text and owner win and it
    // takes the lower-case id: "aaaa|user-1|newer upper". For "bbbb" the lower-case row is the
    // newer one and stays.
    insertTranscription("aaaa", "2026-01-01 00:00:00.000", "older lower");
    insertTranscription("AAAA", "2026-01-02 00:00:00.000", "newer upper", "'USER-1'");
    insertTranscription("bbbb", "2026-01-02 00:00:00.000", "newer lower");
    insertTranscription("BBBB", "2026-01-01 00:00:00.000", "older upper");
    // Neither twin is lower case: they used to collide on the primary key at every start.
    insertTranscription("CcCc", "2026-01-01 00:00:00.000", "older mixed");
    insertTranscription("cCcC", "2026-01-03 00:00:00.000", "newer mixed");
    // Without a twin there is nothing to merge, but both the id and the owner are still
    // lower-cased.
    insertTranscription("DDDD", "2026-01-01 00:00:00.000", "alone", "'OWNER'");
    insertTranscription("eeee", "2026-01-01 00:00:00.000", "untouched");

    m_db.database().normalizeIDCasings();

    // Each pair leaves one row. The three dropped rows were the ones with "older" in their text,
    // so the search below finds nothing, and group_concat over no rows gives NULL.
    EXPECT_THAT(transcriptions(),
                testing::ElementsAre("aaaa|user-1|newer upper", "bbbb|NULL|newer lower",
                                     "cccc|NULL|newer mixed", "dddd|owner|alone",
                                     "eeee|NULL|untouched"));
    // The full-text index follows the merged rows.
    EXPECT_EQ(m_db.value("SELECT group_concat(transcriptions.id) FROM transcriptions JOIN "
                         "transcriptions_fts ON transcriptions_fts.rowid = transcriptions.rowid "
                         "WHERE transcriptions_fts MATCH 'older'"),
              "NULL");
}

// References from notes and subfolders follow a folder to its lower-case id instead of breaking
// the foreign keys (or, for a merged twin, being deleted with it).
TEST_F(NormalizeIDCasings, ReferencesFollowTheFolderAndNote)
{
    // Foreign keys are on, so folders go in before the notes that point at them, and notes before
    // the action. "work" and "WORK" are twins with one subfolder each, and a note hangs on the
    // older twin.
    m_db.exec(R"(
INSERT INTO folders (id, parent_id, name, created_at) VALUES
    ('work', NULL, 'old twin', '2026-01-01 00:00:00.000'),
    ('WORK', NULL, 'Work', '2026-01-02 00:00:00.000'),
    ('SUB', 'work', 'Sub of old twin', '2026-01-01 00:00:00.000'),
    ('Sub2', 'WORK', 'Sub of new twin', '2026-01-01 00:00:00.000');
INSERT INTO notes (id, folder_id, title, content_markdown, created_at, updated_at) VALUES
    ('NOTE', 'SUB', 'n', 'body', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000'),
    ('note2', 'work', 'n2', 'body', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000');
INSERT INTO actions (id, note_id, type, payload_json, created_at) VALUES
    ('act', 'NOTE', 't', '{}', '2026-01-01 00:00:00.000');
)");
    m_db.database().normalizeIDCasings();
    // "WORK" is newer, so its name survives under the id "work". "SUB" belonged to the dropped
    // twin and must end up under the survivor instead of vanishing.
    EXPECT_THAT(m_db.rows("SELECT id, parent_id, name FROM folders ORDER BY id"),
                testing::ElementsAre("sub|work|Sub of old twin", "sub2|work|Sub of new twin",
                                     "work|NULL|Work"));
    EXPECT_THAT(m_db.rows("SELECT id, folder_id FROM notes ORDER BY id"),
                testing::ElementsAre("note|sub", "note2|work"));
    EXPECT_EQ(m_db.value("SELECT note_id FROM actions"), "note");
    // foreign_key_check gives a row for each reference whose target is missing, so 0 means that
    // nothing dangles.
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM pragma_foreign_key_check"), "0");
}

// A table that cannot be normalised stays as it was without holding back the others.
TEST_F(NormalizeIDCasings, OneFailingTableLeavesTheOthersNormalised)
{
    insertTranscription("UPPER", "2026-01-01 00:00:00.000", "t");
    m_db.exec("INSERT INTO folders (id, name, created_at) VALUES ('FOLDER', 'f', "
              "'2026-01-01 00:00:00.000')");
    // The trigger aborts an id change in folders, which makes that one table fail while the others
    // can still be updated.
    m_db.exec("CREATE TRIGGER refuse BEFORE UPDATE OF id ON folders BEGIN "
              "SELECT RAISE(ABORT, 'folders are read-only'); END");
    try {
        m_db.database().normalizeIDCasings();
        FAIL() << "the folders table should have failed";
    } catch (const PersistenceError &error) {
        // The failure is still reported after the other work is kept, and it carries the trigger's
        // own message.
        EXPECT_EQ(error, PersistenceError::writeFailed("folders are read-only"));
    }
    EXPECT_THAT(transcriptions(), testing::ElementsAre("upper|NULL|t"));
    // The failed table keeps its old id.
    EXPECT_EQ(m_db.value("SELECT id FROM folders"), "FOLDER");
}

TEST(PersistenceError, UserMessagesAppendTheirText)
{
    EXPECT_EQ(PersistenceError::recordNotFound("abc").userMessage(), "Record abc not found.");
    EXPECT_EQ(PersistenceError::writeFailed("disk full").userMessage(), "Couldn't save: disk full");
    EXPECT_EQ(PersistenceError::readFailed("x").userMessage(), "Couldn't read history: x");
    EXPECT_EQ(PersistenceError::migrationFailed("x").userMessage(), "Database migration failed: x");
    EXPECT_EQ(PersistenceError::invalidQuery("x").userMessage(), "Invalid search: x");
    // Equality covers the kind as well as the text: the same "x" under two kinds is not equal.
    EXPECT_NE(PersistenceError::readFailed("x"), PersistenceError::writeFailed("x"));
}

} // namespace
} // namespace sayvelo
