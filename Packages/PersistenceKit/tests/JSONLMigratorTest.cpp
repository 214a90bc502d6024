// Tests of the one-time import of the JSON-lines transcript file.
#include <PersistenceKit/JSONLMigrator.hpp>

#include <PersistenceKit/SettingsKVStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>

#include <Core/Log.hpp>

#include "TestDatabase.hpp"

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/ScopedEnv.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace sayvelo {
namespace {

using namespace std::chrono;
using testing::ElementsAre;
using testing::IsEmpty;

// The plain valid line: a UTC time and a fractional duration, with no optional members.
constexpr const char *kLineA =
    R"({"id":"a","timestamp":"2026-01-05T09:30:00Z","text":"first","durationSeconds":1.5,"backend":"whisper"})";
// 11:30 at +02:00 is the same instant as 09:30 in kLineA. The whole-number duration and the
// unknown member must not stop the line from being read.
constexpr const char *kLineB =
    R"({"id":"b","timestamp":"2026-01-05T11:30:00+02:00","text":"second","durationSeconds":2,"backend":"groq","extra":true})";

// Sets up a database, both stores and a log capture for each test, with the import file in the
// database's own temporary folder.
class JSONLMigratorTest : public testing::Test {
protected:
    std::filesystem::path jsonl() const { return m_db.dir().file("transcriptions.jsonl"); }
    std::filesystem::path migrated() const
    {
        return m_db.dir().file("transcriptions.jsonl.migrated");
    }
    // Makes a new migrator for each call, as a fresh program start would. What a second call still
    // knows about the first must therefore have been stored outside the object.
    std::int64_t migrate() { return JSONLMigrator(jsonl(), m_store, m_settings).migrate(); }
    // Joins the columns with a bar and shows missing values as NULL. The ids sort by byte, so
    // capitals come first.
    std::vector<std::string> rows()
    {
        return m_db.rows("SELECT id, timestamp, text, duration_seconds, backend, original_text, "
                         "language, error FROM transcriptions ORDER BY id");
    }
    // Counts the captured lines at error level that contain the text. An empty text is found in
    // any message, so it counts all errors.
    std::size_t errorLines(std::string_view text) const
    {
        std::size_t n = 0;
        for (const auto &line : m_log.lines()) {
            n += line.level == spdlog::level::err && line.message.find(text) != std::string::npos;
        }
        return n;
    }

    // The database comes first because both stores are built from it, and the settings store also
    // needs the clock declared before it.
    test::TestDatabase m_db;
    TranscriptionsStore m_store{m_db.database()};
    test::TestClock m_clock{test::testInstant()};
    SettingsKVStore m_settings{m_db.database(), m_clock};
    LogCapture m_log;
};

TEST_F(JSONLMigratorTest, MissingFileImportsNothingSilently)
{
    EXPECT_EQ(migrate(), 0);
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_FALSE(std::filesystem::exists(migrated()));
    // A missing file is the normal case on most starts, so it must not even leave a log line.
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

TEST_F(JSONLMigratorTest, EmptyFileIsMovedAside)
{
    m_db.dir().write("transcriptions.jsonl", "");
    // An empty file is still a finished import: it gives 0 rows and is moved away like any other.
    EXPECT_EQ(migrate(), 0);
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_TRUE(std::filesystem::exists(migrated()));
    EXPECT_TRUE(m_log.contains("imported 0 transcription(s) from Phase-1 JSONL"));
}

// Offsets are stored as the same instant in UTC, extra members are ignored, blank lines, CRLF
// endings and a missing final line feed are accepted.
TEST_F(JSONLMigratorTest, ImportsEveryReadableLineAndMovesTheFile)
{
    m_db.dir().write(
        "transcriptions.jsonl",
        std::string(kLineA) + "\r\n\n\n" + kLineB + "\r\n" +
            R"({"id":"UPPER","timestamp":"2026-01-05T09:30:00Z","text":"t","durationSeconds":0,"backend":"b"})");
    EXPECT_EQ(migrate(), 3);
    // The two spellings of 09:30 UTC are stored as the same text, and the durations 0 and 2 come
    // back as 0.0 and 2.0.
    EXPECT_THAT(rows(), ElementsAre("UPPER|2026-01-05 09:30:00.000|t|0.0|b|NULL|NULL|NULL",
                                    "a|2026-01-05 09:30:00.000|first|1.5|whisper|NULL|NULL|NULL",
                                    "b|2026-01-05 09:30:00.000|second|2.0|groq|NULL|NULL|NULL"));
    EXPECT_TRUE(std::filesystem::exists(migrated()));
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_TRUE(m_log.contains("imported 3 transcription(s) from Phase-1 JSONL"));
    // Blank lines must be passed over without being reported as malformed.
    EXPECT_EQ(errorLines(""), 0u);
}

TEST_F(JSONLMigratorTest, MalformedLinesAreSkippedOneLogLineEach)
{
    // Each entry breaks one rule: a missing member, a fraction or no zone in the time, a wrong
    // type, no object, no JSON, a number too large for a double, or a year outside the span an
    // instant can hold.
    const char *bad[] = {
        R"({"id":"x","timestamp":"2026-01-05T09:30:00Z","text":"no backend","durationSeconds":1})",
        R"({"id":"x","timestamp":"2026-01-05T09:30:00.250Z","text":"fraction","durationSeconds":1,"backend":"b"})",
        R"({"id":"x","timestamp":"2026-01-05T09:30:00","text":"no zone","durationSeconds":1,"backend":"b"})",
        R"({"id":"x","timestamp":"2026-01-05T09:30:00Z","text":"wrong type","durationSeconds":"1","backend":"b"})",
        R"({"id":7,"timestamp":"2026-01-05T09:30:00Z","text":"numeric id","durationSeconds":1,"backend":"b"})",
        R"(["not","an","object"])",
        R"(not json at all)",
        R"({"id":"x","timestamp":"2026-01-05T09:30:00Z","text":"huge","durationSeconds":4e4242,"backend":"b"})",
        R"({"id":"x","timestamp":"0001-01-01T00:00:00Z","text":"far","durationSeconds":1,"backend":"b"})",
    };
    // The good lines stand before and after the bad ones, so the count of 2 shows that reading
    // goes on past a failure.
    std::string file = std::string(kLineA) + "\n";
    for (const char *line : bad) {
        file += std::string(line) + "\n";
    }
    file += std::string(kLineB) + "\n";
    m_db.dir().write("transcriptions.jsonl", file);

    EXPECT_EQ(migrate(), 2);
    EXPECT_EQ(m_db.rows("SELECT id FROM transcriptions ORDER BY id"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(errorLines("skipping malformed JSONL line: "), std::size(bad));
    // The reasons name what is wrong, never the stored data.
    EXPECT_EQ(errorLines("4e4242"), 0u);
    EXPECT_EQ(errorLines("not json at all"), 0u);
    // Skipped lines do not hold the file back. Their text remains in the moved file.
    EXPECT_TRUE(std::filesystem::exists(migrated()));
}

TEST_F(JSONLMigratorTest, DuplicateIdKeepsTheLaterLineAndCountsBoth)
{
    // Both lines carry the id a. The second replaces the first in the table, yet the result is 2
    // because it counts imported lines, not rows.
    m_db.dir().write(
        "transcriptions.jsonl",
        std::string(kLineA) + "\n" +
            R"({"id":"a","timestamp":"2026-01-06T00:00:00Z","text":"again","durationSeconds":3,"backend":"b"})" +
            "\n");
    EXPECT_EQ(migrate(), 2);
    EXPECT_THAT(rows(), ElementsAre("a|2026-01-06 00:00:00.000|again|3.0|b|NULL|NULL|NULL"));
}

// The existing ".migrated" file is never replaced, and the import is remembered so that a later
// start does not bring back what the user deleted in between.
TEST_F(JSONLMigratorTest, ExistingMigratedFileIsKeptAndTheImportIsNotRepeated)
{
    // Occupies the target name, so the rename after the import cannot succeed.
    m_db.dir().write("transcriptions.jsonl.migrated", "earlier import");
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n" + kLineB + "\n");

    // The rows are already stored when the rename fails, so the call still reports them and logs
    // the failure once.
    EXPECT_EQ(migrate(), 2);
    EXPECT_EQ(errorLines("couldn't rename transcriptions.jsonl after import: "), 1u);
    EXPECT_EQ(test::TempDir::read(migrated()), "earlier import");
    EXPECT_TRUE(std::filesystem::exists(jsonl()));

    // Empties the history as a user might. The file is still in place, and reading it again would
    // bring both rows back.
    m_store.deleteAll();
    EXPECT_EQ(migrate(), 0);
    EXPECT_EQ(m_store.count(), 0);

    // Once the way is clear the file is moved aside after all.
    std::filesystem::remove(migrated());
    // The rename is tried again even though the import itself is skipped, so the result is 0 and
    // the file is gone.
    EXPECT_EQ(migrate(), 0);
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_EQ(m_store.count(), 0);
}

// A file that differs from the remembered one is new history and is imported.
TEST_F(JSONLMigratorTest, ChangedFileIsImportedAgain)
{
    // The blocked rename keeps the file in place, which lets the test change it between the two
    // calls.
    m_db.dir().write("transcriptions.jsonl.migrated", "earlier import");
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n");
    EXPECT_EQ(migrate(), 1);
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n" + kLineB + "\n");
    // The whole file is read again, not just the added line. Line a replaces its own row, so 2
    // lines are counted and 2 rows remain.
    EXPECT_EQ(migrate(), 2);
    EXPECT_EQ(m_store.count(), 2);
}

// Whatever else sits under the file's name is left as it is, imports nothing and costs nothing
// stored; a pipe is never waited on (it would hold every later start-up job).
TEST_F(JSONLMigratorTest, AnythingButARegularFileOfBoundedSizeIsLeftAlone)
{
    // A folder, a pipe and a file one byte over the limit, each refused with its own reason in the
    // log.
    enum class Shape { Folder, Pipe, Huge };
    struct Case {
        const char *name;
        Shape shape;
        std::string reason;
    };
    const Case cases[] = {
        {"folder", Shape::Folder, "not a regular file"},
        {"named pipe", Shape::Pipe, "not a regular file"},
        {"one byte over the limit", Shape::Huge,
         "larger than " + std::to_string(JSONLMigrator::kMaxFileBytes) + " bytes"},
    };
    m_db.dir().write("import.jsonl", std::string(kLineA) + "\n");
    // Imports one row from another file first, so that there is stored history the refused cases
    // could damage.
    EXPECT_EQ(JSONLMigrator(m_db.dir().file("import.jsonl"), m_store, m_settings).migrate(), 1);
    const auto stored = rows();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous pass left; remove_all also copes with a folder.
        std::filesystem::remove_all(jsonl());
        switch (c.shape) {
        case Shape::Folder:
            std::filesystem::create_directory(jsonl());
            break;
        case Shape::Pipe:
            test::plantPipe(jsonl());
            break;
        case Shape::Huge:
            // The text passed in is a valid line, so reading the file despite its size could show
            // up as an extra row.
            test::plantHugeFile(jsonl(), JSONLMigrator::kMaxFileBytes + 1,
                                std::string(kLineB) + "\n");
            break;
        }
        // symlink_status looks at the entry itself without opening it, which matters for the pipe.
        const auto type = std::filesystem::symlink_status(jsonl()).type();
        const std::string why = "couldn't read transcriptions.jsonl: " + c.reason;
        // The log grows over the whole test and the folder and the pipe share a reason, so only
        // the increase by one counts.
        const auto logged = errorLines(why);
        // Starts at -1 so that a call that never finished cannot pass for an import of 0 lines.
        std::int64_t imported = -1;
        EXPECT_FALSE(test::waitedOnPipe(jsonl(), [&] { imported = migrate(); }));
        EXPECT_EQ(imported, 0);
        EXPECT_EQ(errorLines(why), logged + 1);
        EXPECT_EQ(std::filesystem::symlink_status(jsonl()).type(), type);
        EXPECT_FALSE(std::filesystem::exists(migrated()));
        EXPECT_EQ(rows(), stored);
    }
}

TEST(JSONLMigrator, DefaultFileSitsBesideTheDatabase)
{
    // The fixed data folder lets the full path be compared. The second check ties the file to the
    // folder of the database, wherever that is.
    const test::ScopedEnv data("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(JSONLMigrator::defaultFileURL(), "/data/home/sayvelo/transcriptions.jsonl");
    EXPECT_EQ(JSONLMigrator::defaultFileURL()->parent_path(),
              Database::defaultFileURL().parent_path());
}

// Without a data folder there is no file to import: never one in the shared temporary folder,
// where another user could plant a history to slip into this user's.
TEST(JSONLMigratorDeathTest, NoDataFolderMeansNoFileNotOneInTheTemporaryFolder)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can become a user without an account entry";
    }
    const test::TempDir shared;
    // Plants a readable file at the place a fallback to the temporary folder would use.
    shared.write("sayvelo/transcriptions.jsonl", std::string(kLineA) + "\n");
    // A user id no account entry names: no home folder can be found for it.
    constexpr uid_t kUnknownUser = 54321;
    // The test means something only if this user id has no account entry, so it stops here
    // otherwise.
    ASSERT_EQ(::getpwuid(kUnknownUser), nullptr);
    // The block runs in a child process, so the changed environment and user id do not reach the
    // other tests. Exit code 0 means no path was returned, 1 means there was one, and 2 that the
    // user could not be changed.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", shared.path().c_str(), 1);
            ::unsetenv("HOME");
            ::unsetenv("XDG_DATA_HOME");
            if (::setuid(kUnknownUser) != 0) {
                std::_Exit(2);
            }
            std::_Exit(JSONLMigrator::defaultFileURL() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sayvelo
