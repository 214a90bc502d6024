// Reading another application's database without ever changing it.
#include <PersistenceKit/LegacyHushnoteReader.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/TempDir.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whole seconds since 1970 in UTC, so expected times can be set beside the raw numbers in the
// rows.
Instant utc(std::int64_t seconds)
{
    return Instant{std::chrono::seconds(seconds)};
}

// SQLite does not enforce these column types. The tests rely on that to place text, blobs and
// fractions in INTEGER and DATETIME columns.
constexpr const char *kSchema = R"sql(
    CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, sort_order INTEGER,
                          created_at DATETIME);
    CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, content TEXT, folder_id INTEGER,
                        created_at DATETIME, updated_at DATETIME);
    CREATE TABLE transcriptions (id INTEGER PRIMARY KEY, text TEXT, original_text TEXT,
                                 timestamp DATETIME, provider TEXT);
)sql";

// Builds the foreign database with SQLiteCpp directly, so that the reader is tested against a file
// it had no part in writing.
class LegacyHushnoteReaderTest : public testing::Test {
protected:
    fs::path path() const { return m_dir.file("hushnote.db"); }

    // Creates the tables and returns the open connection. The caller decides when the writer
    // closes by dropping the pointer, and WAL mode is set before anything is written.
    std::unique_ptr<SQLite::Database> makeFixture(bool wal = false)
    {
        auto db = std::make_unique<SQLite::Database>(path().string(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (wal) {
            db->exec("PRAGMA journal_mode = WAL");
        }
        db->exec(kSchema);
        return db;
    }

    // The time is compared along with the bytes, because a rewrite with identical content would
    // otherwise go unseen.
    struct FileState {
        std::string bytes;
        fs::file_time_type mtime;
        bool operator==(const FileState &) const = default;
    };
    FileState state() const { return {test::TempDir::read(path()), fs::last_write_time(path())}; }

    test::TempDir m_dir;
    // A fixed clock makes the time filled in for a NULL date predictable.
    FixedClock m_clock{utc(1'700'000'000)};
};

TEST_F(LegacyHushnoteReaderTest, MissingFileFailsAndCreatesNothing)
{
    LegacyHushnoteReader reader(path(), m_clock);
    // Constructing a reader on a missing file does not throw. The failure comes with the first
    // call that needs data.
    EXPECT_FALSE(reader.isAvailable());
    try {
        (void)reader.counts();
        FAIL() << "expected readFailed";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error,
                  PersistenceError::readFailed("legacy database not found at " + path().string()));
    }
    // SQLite can create a database when it opens a path, so a failed read must not have left an
    // empty file behind.
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(LegacyHushnoteReaderTest, FolderOrNonDatabaseFailsToOpen)
{
    fs::create_directory(path());
    LegacyHushnoteReader folder(path(), m_clock);
    // A folder counts as available, so a true result does not promise that the database can be
    // opened.
    EXPECT_TRUE(folder.isAvailable());
    try {
        (void)folder.counts();
        FAIL() << "expected databaseOpenFailed";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::DatabaseOpenFailed);
    }
    // A pipe is never opened: SQLite would wait on it for a writer.
    const auto pipe = m_dir.file("hushnote.pipe");
    test::plantPipe(pipe);
    EXPECT_FALSE(test::waitedOnPipe(pipe, [&] {
        try {
            (void)LegacyHushnoteReader(pipe, m_clock).transcriptions();
            ADD_FAILURE() << "expected databaseOpenFailed";
        } catch (const PersistenceError &error) {
            EXPECT_EQ(error.kind(), PersistenceError::Kind::DatabaseOpenFailed);
        }
    }));
    // SQLite looks at the file header only on first access, so a text file can get past the open
    // itself. It must still be reported as a failure to open.
    const auto text =
        m_dir.write("notes.txt", "this is not a database, just some text padding it out");
    try {
        (void)LegacyHushnoteReader(text, m_clock).notes();
        FAIL() << "expected databaseOpenFailed";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::DatabaseOpenFailed);
    }
}

TEST_F(LegacyHushnoteReaderTest, EmptyTablesGiveZeroCountsAndEmptyLists)
{
    // The returned connection is dropped at once, which closes the file and leaves just the empty
    // tables.
    makeFixture();
    LegacyHushnoteReader reader(path(), m_clock);
    EXPECT_TRUE(reader.counts().isEmpty());
    EXPECT_TRUE(reader.folders().empty());
    EXPECT_TRUE(reader.notes().empty());
    EXPECT_TRUE(reader.transcriptions().empty());
}

TEST_F(LegacyHushnoteReaderTest, RowsConvertWithTheirDefaultsAndOrder)
{
    {
        // The inner scope closes the writer before the reader starts.
        auto db = makeFixture();
        // The times come in several forms: text with Z, with an offset or without a zone, a date
        // alone, and plain numbers as Unix seconds. 02:01+02:00, the number 60 and 00:01Z all mean
        // 60 seconds after 1970.
        db->exec(R"sql(
            INSERT INTO folders VALUES (1, 'Work', 5, '1970-01-01T00:01:00Z');
            INSERT INTO folders VALUES (2, NULL, 2.7, 60);
            INSERT INTO folders VALUES (3, 'Neg', -2.7, '1970-01-01 02:01:00+02:00');
            INSERT INTO notes VALUES (10, NULL, NULL, NULL, '1970-01-02', 86400.5);
            INSERT INTO notes VALUES (11, 'First', 'body', 1, '1970-01-01 00:00:30', NULL);
            INSERT INTO transcriptions VALUES (7, 'hi', NULL, '2024-05-01 10:00:00.250', 'groq');
            INSERT INTO transcriptions VALUES (8, CAST('blob text' AS BLOB), 'raw', '2024-04-30', NULL);
        )sql");
    }
    LegacyHushnoteReader reader(path(), m_clock);
    EXPECT_EQ(reader.counts(), (LegacyHushnoteReader::Counts{3, 2, 2}));

    const auto folders = reader.folders();
    ASSERT_EQ(folders.size(), 3u);
    // Folders come by sort order, -2, 2, 5, which is the reverse of their ids here. Fractions are
    // cut toward zero, so -2.7 becomes -2 and not -3, and a NULL name reads as an empty string.
    EXPECT_EQ(folders[0], (LegacyFolder{3, "Neg", -2, utc(60)}));
    EXPECT_EQ(folders[1], (LegacyFolder{2, "", 2, utc(60)}));
    EXPECT_EQ(folders[2], (LegacyFolder{1, "Work", 5, utc(60)}));

    const auto notes = reader.notes();
    ASSERT_EQ(notes.size(), 2u);
    // The note created at 30 s comes before the one created at 86400 s, despite its higher id. Its
    // updatedAt is compared with itself here, so the next line does the real check.
    EXPECT_EQ(notes[0], (LegacyNote{11, "First", "body", 1, utc(30), notes[0].updatedAt}));
    EXPECT_EQ(notes[0].updatedAt, m_clock.value()) << "a NULL time reads as the time of the call";
    // A NULL title becomes Untitled, while NULL content becomes an empty string and a NULL folder
    // stays unset. The number 86400.5 keeps its half second.
    EXPECT_EQ(notes[1],
              (LegacyNote{10, "Untitled", "", std::nullopt, utc(86400), utc(86400) + 500ms}));

    const auto transcriptions = reader.transcriptions();
    ASSERT_EQ(transcriptions.size(), 2u);
    // The row dated 30 April precedes the one from 1 May. Its text was stored as a blob and is
    // still read as text.
    EXPECT_EQ(transcriptions[0].text, "blob text");
    EXPECT_EQ(transcriptions[0].originalText, "raw");
    EXPECT_EQ(transcriptions[1].timestamp, utc(1714557600) + 250ms);
    EXPECT_EQ(transcriptions[1].provider, "groq");
}

TEST_F(LegacyHushnoteReaderTest, CellsThatDoNotConvertFailTheWholeCall)
{
    // Pairs a bad row with the call that has to reject it. The lambdas capture nothing, so they
    // convert to a plain function pointer.
    struct Case {
        const char *insert;
        bool (*read)(const LegacyHushnoteReader &);
    };
    // Covers text, a blob and a number too large for an integer as sort order, a word and a time
    // without a date as a date, and bytes that are not valid UTF-8 as text.
    const Case cases[] = {
        {"INSERT INTO folders VALUES (1, 'a', 'x', NULL)",
         [](auto &r) { return !r.folders().empty(); }},
        {"INSERT INTO folders VALUES (1, 'a', X'01', NULL)",
         [](auto &r) { return !r.folders().empty(); }},
        {"INSERT INTO folders VALUES (1, 'a', 1e300, NULL)",
         [](auto &r) { return !r.folders().empty(); }},
        {"INSERT INTO notes VALUES (1, 't', 'c', NULL, 'yesterday', NULL)",
         [](auto &r) { return !r.notes().empty(); }},
        {"INSERT INTO notes VALUES (1, 't', 'c', NULL, '10:00', NULL)",
         [](auto &r) { return !r.notes().empty(); }},
        {"INSERT INTO transcriptions VALUES (1, X'FFFE', NULL, NULL, NULL)",
         [](auto &r) { return !r.transcriptions().empty(); }},
    };
    for (const auto &c : cases) {
        fs::remove(path());
        // The temporary connection closes at the end of the statement, so the row is in the file
        // before the reader opens it.
        makeFixture()->exec(c.insert);
        LegacyHushnoteReader reader(path(), m_clock);
        try {
            // The returned value does not matter. The call has to throw, so one bad cell gives no
            // partial list.
            c.read(reader);
            ADD_FAILURE() << "expected a failure for " << c.insert;
        } catch (const PersistenceError &error) {
            EXPECT_EQ(error.kind(), PersistenceError::Kind::ReadFailed) << c.insert;
        }
    }
}

TEST_F(LegacyHushnoteReaderTest, MissingTableFailsOnlyTheCallsThatNeedIt)
{
    makeFixture()->exec("DROP TABLE transcriptions");
    LegacyHushnoteReader reader(path(), m_clock);
    // counts() needs all three tables and fails with transcriptions(). A missing table surfaces as
    // the SQLite exception itself, not as a PersistenceError.
    EXPECT_THROW((void)reader.counts(), SQLite::Exception);
    EXPECT_THROW((void)reader.transcriptions(), SQLite::Exception);
    EXPECT_NO_THROW((void)reader.folders());
    EXPECT_NO_THROW((void)reader.notes());
}

TEST_F(LegacyHushnoteReaderTest, NeverChangesTheFileInAnyJournalMode)
{
    // WalClosed differs from Rollback in that the file is still marked as a WAL database although
    // its writer has gone.
    enum class Mode { Rollback, WalWithLiveWriter, WalClosed };
    for (const Mode mode : {Mode::Rollback, Mode::WalWithLiveWriter, Mode::WalClosed}) {
        fs::remove(path());
        auto writer = makeFixture(mode != Mode::Rollback);
        writer->exec("INSERT INTO notes VALUES (1, 'n', 'c', NULL, '2024-01-01', NULL)");
        // With a live writer in WAL mode the row lives only in the log beside the file.
        if (mode != Mode::WalWithLiveWriter) {
            // Closing the last connection moves the logged row into the main file and removes the
            // log.
            writer.reset();
        }
        // Sets the time back an hour, so that even a write within the same clock tick as the setup
        // would change it.
        fs::last_write_time(path(), fs::last_write_time(path()) - 1h);
        // Taken after the time was changed, and covers the main file only, not the log files
        // beside it.
        const auto before = state();

        LegacyHushnoteReader reader(path(), m_clock);
        const int m = static_cast<int>(mode);
        // With a live writer, the single note can be found only by reading the log as well, so
        // ignoring it would give 0.
        EXPECT_EQ(reader.counts(), (LegacyHushnoteReader::Counts{0, 1, 0})) << "mode " << m;
        EXPECT_EQ(reader.notes().size(), 1u) << "mode " << m;
        EXPECT_TRUE(reader.transcriptions().empty());
        EXPECT_TRUE(state() == before) << "mode " << m;
        // Closes the live writer before the next pass deletes the file, so that SQLite can clear
        // its log away first.
        writer.reset();
    }
}

} // namespace
} // namespace sayvelo
