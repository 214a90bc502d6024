// Tests of the one-time import of the JSON-lines transcript file.
#include <PersistenceKit/JSONLMigrator.hpp>

#include <PersistenceKit/SettingsKVStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>

#include <Core/Log.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kLineA =
    R"({"id":"a","timestamp":"2026-01-05T09:30:00Z","text":"first","durationSeconds":1.5,"backend":"whisper"})";
constexpr const char *kLineB =
    R"({"id":"b","timestamp":"2026-01-05T11:30:00+02:00","text":"second","durationSeconds":2,"backend":"groq","extra":true})";

class JSONLMigratorTest : public testing::Test {
protected:
    std::filesystem::path jsonl() const { return m_db.dir().file("transcriptions.jsonl"); }
    std::filesystem::path migrated() const
    {
        return m_db.dir().file("transcriptions.jsonl.migrated");
    }
    std::int64_t migrate() { return JSONLMigrator(jsonl(), m_store, m_settings).migrate(); }
    std::vector<std::string> rows()
    {
        return m_db.rows("SELECT id, timestamp, text, duration_seconds, backend, original_text, "
                         "language, error FROM transcriptions ORDER BY id");
    }
    std::size_t errorLines(std::string_view text) const
    {
        std::size_t n = 0;
        for (const auto &line : m_log.lines()) {
            n += line.level == spdlog::level::err && line.message.find(text) != std::string::npos;
        }
        return n;
    }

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
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

TEST_F(JSONLMigratorTest, EmptyFileIsMovedAside)
{
    m_db.dir().write("transcriptions.jsonl", "");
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
    EXPECT_THAT(rows(), ElementsAre("UPPER|2026-01-05 09:30:00.000|t|0.0|b|NULL|NULL|NULL",
                                    "a|2026-01-05 09:30:00.000|first|1.5|whisper|NULL|NULL|NULL",
                                    "b|2026-01-05 09:30:00.000|second|2.0|groq|NULL|NULL|NULL"));
    EXPECT_TRUE(std::filesystem::exists(migrated()));
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_TRUE(m_log.contains("imported 3 transcription(s) from Phase-1 JSONL"));
    EXPECT_EQ(errorLines(""), 0u);
}

TEST_F(JSONLMigratorTest, MalformedLinesAreSkippedOneLogLineEach)
{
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
    EXPECT_TRUE(std::filesystem::exists(migrated()));
}

TEST_F(JSONLMigratorTest, DuplicateIdKeepsTheLaterLineAndCountsBoth)
{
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
    m_db.dir().write("transcriptions.jsonl.migrated", "earlier import");
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n" + kLineB + "\n");

    EXPECT_EQ(migrate(), 2);
    EXPECT_EQ(errorLines("couldn't rename transcriptions.jsonl after import: "), 1u);
    EXPECT_EQ(test::TempDir::read(migrated()), "earlier import");
    EXPECT_TRUE(std::filesystem::exists(jsonl()));

    m_store.deleteAll();
    EXPECT_EQ(migrate(), 0);
    EXPECT_EQ(m_store.count(), 0);

    // Once the way is clear the file is moved aside after all.
    std::filesystem::remove(migrated());
    EXPECT_EQ(migrate(), 0);
    EXPECT_FALSE(std::filesystem::exists(jsonl()));
    EXPECT_EQ(m_store.count(), 0);
}

// A file that differs from the remembered one is new history and is imported.
TEST_F(JSONLMigratorTest, ChangedFileIsImportedAgain)
{
    m_db.dir().write("transcriptions.jsonl.migrated", "earlier import");
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n");
    EXPECT_EQ(migrate(), 1);
    m_db.dir().write("transcriptions.jsonl", std::string(kLineA) + "\n" + kLineB + "\n");
    EXPECT_EQ(migrate(), 2);
    EXPECT_EQ(m_store.count(), 2);
}

TEST_F(JSONLMigratorTest, UnreadableFileIsLoggedAndLeftInPlace)
{
    std::filesystem::create_directory(jsonl());
    EXPECT_EQ(migrate(), 0);
    EXPECT_EQ(errorLines("couldn't read transcriptions.jsonl: "), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(jsonl()));
    EXPECT_FALSE(std::filesystem::exists(migrated()));
}

TEST(JSONLMigrator, DefaultFileSitsBesideTheDatabase)
{
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(JSONLMigrator::defaultFileURL(), "/data/home/sayvelo/transcriptions.jsonl");
    EXPECT_EQ(JSONLMigrator::defaultFileURL().parent_path(),
              Database::defaultFileURL().parent_path());
}

} // namespace
} // namespace sayvelo
