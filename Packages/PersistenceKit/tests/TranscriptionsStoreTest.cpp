// Tests of the transcriptions store and its full-text search.
#include <PersistenceKit/TranscriptionsStore.hpp>

#include <PersistenceKit/PersistenceError.hpp>
#include <PersistenceKit/SettingsKVStore.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ids;
using test::testInstant;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs TranscriptionsStore on a real database file, and once on an in-memory one, through saving,
// deleting, listing, full-text search, failures and concurrent use. The helper here places each
// record some milliseconds from the test instant, and these offsets decide the newest-first order
// that the expected results follow. The fixture counts change callbacks, and raw SQL sets up
// states or looks at columns that the records don't show. The search suite extends the fixture
// with six fixed records and runs one query in each test.
TranscriptionRecord record(std::string id, std::chrono::milliseconds offset, std::string text,
                           std::optional<std::string> originalText = std::nullopt)
{
    return TranscriptionRecord{.id = std::move(id),
                               .timestamp = testInstant(offset),
                               .text = std::move(text),
                               .originalText = std::move(originalText),
                               .durationSeconds = 2.5,
                               .backend = "whisper",
                               .language = "en",
                               .error = std::nullopt};
}

class TranscriptionsStoreTest : public testing::Test {
protected:
    TranscriptionsStoreTest()
    {
        m_store.setOnLocalChange([this] { ++m_changes; });
    }

    test::TestDatabase m_db;
    TranscriptionsStore m_store{m_db.database()};
    // Atomic because the callback runs as part of save, and the concurrent test saves from several
    // threads at once.
    std::atomic<int> m_changes{0};
};

TEST_F(TranscriptionsStoreTest, SaveAndFindRoundTripToTheMillisecond)
{
    auto saved = record("a1", 0ms, "hello world", "hello wurld");
    // Stored times are cut to the millisecond, not rounded: 53.589789 is read back as 53.589,
    // where rounding would give 53.590.
    saved.timestamp += 789us;
    saved.error = "partial";
    m_store.save(saved);
    EXPECT_EQ(m_changes, 1);

    auto expected = saved;
    expected.timestamp = testInstant();
    EXPECT_EQ(m_store.find("a1"), expected);
    EXPECT_EQ(m_store.find("A1"), std::nullopt); // identifiers compare exactly
    EXPECT_EQ(m_db.value("SELECT timestamp FROM transcriptions"), "2026-03-14 09:26:53.589");
}

// The row is updated in place: same rowid, a fresh full-text entry, sync columns
// reset, except the owner.
TEST_F(TranscriptionsStoreTest, SavingAnExistingIdUpdatesTheRowInPlace)
{
    m_store.save(record("a1", 0ms, "quarterly budget review"));
    const auto rowid = m_db.value("SELECT rowid FROM transcriptions");
    // Makes the row look synced and owned, so that the next save has columns to reset and an owner
    // to keep.
    m_db.exec("UPDATE transcriptions SET user_id = 'u1', remote_updated_at = "
              "'2026-01-01 00:00:00.000', sync_status = 'synced'");

    m_store.save(record("a1", 5ms, "holiday plans"));

    // Count, rowid and text are joined into one string; with rowid 1 the result is "1 1 holiday
    // plans".
    EXPECT_EQ(m_db.value("SELECT COUNT(*) || ' ' || rowid || ' ' || text FROM transcriptions"),
              "1 " + rowid + " holiday plans");
    EXPECT_EQ(m_db.value("SELECT user_id, remote_updated_at, sync_status FROM transcriptions"),
              "u1|NULL|pending");
    EXPECT_THAT(m_store.search("budget", 10), IsEmpty());
    EXPECT_THAT(ids(m_store.search("holiday", 10)), ElementsAre("a1"));
    // The full-text index holds exactly one document: no stale entry of the old text.
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM transcriptions_fts_docsize"), "1");
}

TEST_F(TranscriptionsStoreTest, DeleteReportsWhetherARowWentAndNotifiesOnlyThen)
{
    m_store.save(record("a1", 0ms, "one"));
    m_store.save(record("a2", 1ms, "two"));
    // Drops the two notifications from the saves above, so the counts below come from deletions
    // alone.
    m_changes = 0;

    EXPECT_FALSE(m_store.deleteRecord("missing"));
    EXPECT_EQ(m_changes, 0);
    EXPECT_TRUE(m_store.deleteRecord("a1"));
    EXPECT_EQ(m_changes, 1);
    EXPECT_THAT(m_store.search("one", 10), IsEmpty());

    m_store.deleteAll();
    m_store.deleteAll(); // already empty: still a change notification
    // One deleted record and two deleteAll calls make 3.
    EXPECT_EQ(m_changes, 3);
    EXPECT_EQ(m_store.count(), 0);
}

TEST_F(TranscriptionsStoreTest, RecentAndSinceAreNewestFirstWithinTheirLimit)
{
    m_store.save(record("old", 0ms, "a"));
    m_store.save(record("mid", 1ms, "b"));
    m_store.save(record("new", 2ms, "c"));

    struct Case {
        std::optional<std::int64_t> limit;
        std::vector<std::string> expected;
    };
    // No limit and -1 both return everything, 0 returns nothing, and 2 keeps the two newest.
    for (const auto &c : {Case{std::nullopt, {"new", "mid", "old"}}, Case{0, {}},
                          Case{2, {"new", "mid"}}, Case{-1, {"new", "mid", "old"}}}) {
        EXPECT_EQ(ids(m_store.recent(c.limit)), c.expected);
    }
    // The bound is inclusive to the millisecond.
    EXPECT_THAT(ids(m_store.since(testInstant(1ms))), ElementsAre("new", "mid"));
    // The bound is cut to the millisecond like the stored times: 1.999 ms past the test instant
    // becomes 1 ms, so "mid" still falls within it.
    EXPECT_THAT(ids(m_store.since(testInstant(1ms) + 999us)), ElementsAre("new", "mid"));
    EXPECT_THAT(ids(m_store.since(testInstant(2ms), 5)), ElementsAre("new"));
    EXPECT_EQ(m_store.count(), 3);
}

struct SearchCase {
    const char *query;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload through the namespace of SearchCase and uses it to show the query
// when it prints a parameter.
void PrintTo(const SearchCase &c, std::ostream *out)
{
    *out << '"' << c.query << '"';
}

class TranscriptionSearch : public TranscriptionsStoreTest,
                            public testing::WithParamInterface<SearchCase> {
protected:
    // Runs before each query on a new fixture. Every record is one millisecond newer than the one
    // above it, so expected ids are listed from the bottom of this list upwards.
    void SetUp() override
    {
        m_store.save(record("meet", 0ms, "we had a meeting today"));
        m_store.save(record("river", 1ms, "walk near the river"));
        // "dictation" occurs only in the original text, so a hit on it proves that this column is
        // indexed too.
        m_store.save(record("raw", 2ms, "tidy text", "raw dictation words"));
        m_store.save(record("cafe", 3ms, "un café crème"));
        // Holds the FTS5 operator words as ordinary text, so a query for one of them has something
        // to find.
        m_store.save(record("ops", 4ms, "AND OR NOT quoted words"));
        m_store.save(record("abc", 5ms, "alpha bravo charlie"));
    }
};

TEST_P(TranscriptionSearch, MatchesAnyWordAndNeverFails)
{
    EXPECT_EQ(ids(m_store.search(GetParam().query, 10)), GetParam().expected)
        << "query: " << GetParam().query;
    // All six records are still there, so even the query that contains DROP TABLE was handled
    // purely as words to look for.
    EXPECT_EQ(m_store.count(), 6);
}

// A query is split into words and a record matches if it holds at least one. "text:river" is no
// column filter but the words "text" and "river", so it finds "raw" (2 ms) ahead of "river" (1
// ms). A query without any word gives an empty result, not an error.
INSTANTIATE_TEST_SUITE_P(
    Queries, TranscriptionSearch,
    testing::Values(SearchCase{"meetings", {"meet"}},               // porter stemming
                    SearchCase{"river meeting", {"river", "meet"}}, // any word, newest first
                    SearchCase{"dictation", {"raw"}}, // found through original_text only
                    SearchCase{"café", {"cafe"}},     // non-ASCII stays part of its word
                    SearchCase{"CRÈME", {"cafe"}},    // and folds as the index does
                    SearchCase{"", {}}, SearchCase{"  \n\t ", {}}, SearchCase{"?!.,;:", {}},
                    // FTS5 operators and quotes are searched as plain words.
                    SearchCase{"NEAR(river", {"river"}}, SearchCase{"\"meeting", {"meet"}},
                    SearchCase{"text:river", {"raw", "river"}}, SearchCase{"AND", {"ops"}},
                    SearchCase{"not", {"ops"}}, SearchCase{"* ^ - + : ( ) \" '", {}},
                    SearchCase{"meet*", {"meet"}},
                    SearchCase{"{text original_text}: tidy", {"raw"}},
                    SearchCase{"'); DROP TABLE transcriptions; --", {}},
                    // Unicode spaces, dashes, quotes and symbols separate words as in the index.
                    SearchCase{"alpha\u2014charlie", {"abc"}}, // em dash
                    SearchCase{"alpha\u00A0charlie", {"abc"}}, // no-break space
                    SearchCase{"alpha\u3000charlie", {"abc"}}, // ideographic space
                    SearchCase{"alpha\u2026charlie", {"abc"}}, // ellipsis
                    SearchCase{"charlie\u2019s", {"abc"}},     // typographic apostrophe
                    SearchCase{"\u00ABriver\u00BB\u20ACcharlie", {"abc", "river"}},
                    SearchCase{"caf\u00E9\u2014crème", {"cafe"}}));

TEST_F(TranscriptionsStoreTest, SearchHonoursTheLimit)
{
    for (int i = 0; i < 5; ++i) {
        m_store.save(record("r" + std::to_string(i), std::chrono::milliseconds(i), "note"));
    }
    // Of r0 to r4 the last two saved are the newest, so the limit cuts off the oldest matches.
    EXPECT_THAT(ids(m_store.search("note", 2)), ElementsAre("r4", "r3"));
    EXPECT_EQ(m_store.search("note", -1).size(), 5u);
    EXPECT_THAT(m_store.search("note", 0), IsEmpty());
}

TEST_F(TranscriptionsStoreTest, FailedWriteChangesNothingAndDoesNotNotify)
{
    m_store.save(record("a1", 0ms, "kept"));
    m_changes = 0;
    // The trigger refuses updates but not inserts. It stops the second save because that save
    // updates the existing row "a1".
    m_db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON transcriptions BEGIN "
              "SELECT RAISE(ABORT, 'disk is gone'); END");
    try {
        m_store.save(record("a1", 1ms, "lost"));
        FAIL() << "the save should fail";
    } catch (const PersistenceError &error) {
        // Compares the whole error, so the message raised inside SQLite has to reach the caller
        // unchanged.
        EXPECT_EQ(error, PersistenceError::writeFailed("disk is gone"));
    }
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(m_store.find("a1")->text, "kept");
}

TEST_F(TranscriptionsStoreTest, UnreadableRowFailsTheRead)
{
    // Raw SQL is used because save takes a real time point and couldn't produce a timestamp such
    // as 'yesterday'.
    m_db.exec("INSERT INTO transcriptions (id, timestamp, text, duration_seconds, backend) "
              "VALUES ('bad', 'yesterday', 't', 1, 'b')");
    try {
        (void)m_store.recent();
        FAIL() << "the read should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::ReadFailed);
        // The message names the column that couldn't be read.
        EXPECT_THAT(error.text(), testing::HasSubstr("timestamp"));
    }
}

// The callback runs after the commit with no database lock held, so it may write itself.
TEST_F(TranscriptionsStoreTest, CallbackRunsAfterCommitOutsideTheWriter)
{
    test::TestClock clock{testInstant()};
    SettingsKVStore settings(m_db.database(), clock);
    std::optional<std::int64_t> countSeen;
    // The callback both reads and writes the same database. Seeing a count of 1 shows that the new
    // row is already in place, and the settings write could not finish if save still held the
    // writer.
    m_store.setOnLocalChange([&] {
        countSeen = m_store.count();
        settings.set("lastChange", std::string("seen"));
    });
    m_store.save(record("a1", 0ms, "x"));
    EXPECT_EQ(countSeen, 1);
    EXPECT_EQ(settings.get<std::string>("lastChange"), "seen");

    // The callback refers to locals of this test, while the store belongs to the fixture and
    // outlives them, so it is taken out before they go.
    m_store.setOnLocalChange({});
    m_store.save(record("a2", 0ms, "x")); // no callback installed: nothing to call
    // The table now holds two rows, so a value still at 1 shows that the old callback didn't run
    // again.
    EXPECT_EQ(countSeen, 1);
}

TEST_F(TranscriptionsStoreTest, ConcurrentSavesFromManyThreadsAllLand)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    {
        // std::jthread joins when destroyed, so the end of this block waits for all the saves
        // before anything is counted.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    // Thread and loop number together make ids from "0-0" to "3-49", all
                    // different, so no save updates another's row and 4 times 50 gives 200
                    // records.
                    m_store.save(record(std::to_string(t) + "-" + std::to_string(i),
                                        std::chrono::milliseconds(i), "parallel"));
                    (void)m_store.count();
                }
            });
        }
    }
    EXPECT_EQ(m_store.count(), kThreads * kEach);
    // The index must hold all 200 as well, so table and full-text entries stayed in step under
    // concurrent writes.
    EXPECT_EQ(m_store.search("parallel", -1).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(TranscriptionsStoreInMemory, WorksOnTheSerialConnection)
{
    // There is no file here that a second connection could open, so this checks that save, search
    // and count all work on the same in-memory data.
    auto database = Database::inMemory();
    TranscriptionsStore store(*database);
    store.save(record("a1", 0ms, "meeting notes"));
    EXPECT_THAT(ids(store.search("meetings", 5)), ElementsAre("a1"));
    EXPECT_EQ(store.count(), 1);
}

} // namespace
} // namespace sayvelo
