// Tests of the notes store.
#include <PersistenceKit/NotesStore.hpp>

#include <PersistenceKit/PersistenceError.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ids;
using test::testInstant;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs NotesStore on a real database file: tests save records through the fixture, then check what
// the store returns and, where the stored form matters, what raw SQL sees in the tables. The
// helper here builds live records with both times one hour before the test instant, so a time
// stamped by the store is easy to tell from one the caller passed. The fixture's clock gives the
// store its time and has to be set before the call that should see it. A callback counts change
// notifications, and raw SQL doesn't add to that count.
NoteRecord note(std::string id, std::string title, std::string body,
                std::optional<std::string> folder = std::nullopt)
{
    return NoteRecord{.id = std::move(id),
                      .folderID = std::move(folder),
                      .title = std::move(title),
                      .contentMarkdown = std::move(body),
                      .createdAt = testInstant(-1h),
                      .updatedAt = testInstant(-1h),
                      .deletedAt = std::nullopt};
}

class NotesStoreTest : public testing::Test {
protected:
    NotesStoreTest()
    {
        m_store.setOnLocalChange([this] { ++m_changes; });
        // Notes refer to folders by foreign key, so the folders must exist before a note is saved
        // into them. "sub" lies inside "a", which lets the list test tell a folder's own notes
        // from those of its subfolders.
        m_db.exec("INSERT INTO folders (id, parent_id, name, created_at) VALUES "
                  "('a', NULL, 'A', '2026-01-01 00:00:00.000'), "
                  "('sub', 'a', 'Sub', '2026-01-01 00:00:00.000')");
    }
    /// Saves `n` with the clock `minutesLater` minutes past the test instant.
    NoteRecord saveAt(const NoteRecord &n, int minutesLater)
    {
        // The clock moves first because save takes updatedAt from it: with 5 minutes the note is
        // stamped 09:31:53.589.
        m_clock.set(testInstant(std::chrono::minutes(minutesLater)));
        return m_store.save(n);
    }

    // The store is built from the database and the clock, so both must stay declared above it.
    test::TestDatabase m_db;
    test::TestClock m_clock{testInstant()};
    NotesStore m_store{m_db.database(), m_clock};
    int m_changes = 0;
};

// The row keeps its identity: same rowid, created_at and actions; the full-text entry and the
// sync columns are renewed, except the owner, so an edit made while signed out never changes
// whose row it is.
TEST_F(NotesStoreTest, SavingAgainUpdatesInPlace)
{
    saveAt(note("n1", "Groceries", "apples and pears", "a"), 0);
    const auto rowid = m_db.value("SELECT rowid FROM notes");
    // This action hangs on the note. A save that deleted the row and inserted it again would lose
    // the action, just as hardDelete does further down.
    m_db.exec("INSERT INTO actions (id, note_id, type, payload_json, created_at) VALUES "
              "('act', 'n1', 'todo', '{}', '2026-01-01 00:00:00.000')");
    // Puts the row in the state of a synced note with an owner, so the next save has something to
    // reset and something to keep.
    m_db.exec("UPDATE notes SET user_id = 'u', remote_updated_at = '2026-01-01 00:00:00.000', "
              "sync_status = 'synced'");

    const auto saved = saveAt(note("n1", "Groceries", "bread and butter", "a"), 5);

    EXPECT_EQ(m_db.value("SELECT COUNT(*) || ' ' || rowid FROM notes"), "1 " + rowid);
    EXPECT_EQ(m_db.value("SELECT user_id, remote_updated_at, sync_status FROM notes"),
              "u|NULL|pending");
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM actions"), "1");
    EXPECT_THAT(m_store.search("apples", 10), IsEmpty());
    EXPECT_THAT(ids(m_store.search("butter", 10)), ElementsAre("n1"));
    // The record returned by save equals the one read back, so a caller can go on with it without
    // a second read.
    EXPECT_EQ(m_store.find("n1"), saved);
    EXPECT_EQ(saved.createdAt, testInstant(-1h));
    EXPECT_EQ(m_changes, 2);
}

TEST_F(NotesStoreTest, SaveStampsTheCopyNotTheCallersRecord)
{
    auto mine = note("n1", "t", "b");
    // The extra 123 microseconds lie below the stored precision: 53.589123 becomes 53.589 both in
    // the returned record and in the row.
    m_clock.set(testInstant() + 123us);
    const auto saved = m_store.save(mine);
    EXPECT_EQ(saved.updatedAt, testInstant()); // to the millisecond, as stored
    EXPECT_EQ(mine.updatedAt, testInstant(-1h));
    EXPECT_EQ(m_db.value("SELECT updated_at FROM notes"), "2026-03-14 09:26:53.589");
}

TEST_F(NotesStoreTest, SoftDeleteRestoreAndHardDelete)
{
    saveAt(note("n1", "t", "findme"), 0);
    // softDelete takes its time from the argument, not from the clock, which still stands at the
    // test instant here. restore has no such argument and uses the clock, hence the set call
    // before it.
    m_store.softDelete("n1", testInstant(1min));
    EXPECT_THAT(m_store.list(), IsEmpty());
    EXPECT_THAT(m_store.search("findme", 10), IsEmpty());
    EXPECT_EQ(m_store.count(IncludeDeleted::No), 0);
    EXPECT_EQ(m_store.count(IncludeDeleted::Yes), 1);
    // A soft-deleted note is still found by its id, with the passed time as both deletedAt and
    // updatedAt.
    EXPECT_EQ(m_store.find("n1")->deletedAt, testInstant(1min));
    EXPECT_EQ(m_store.find("n1")->updatedAt, testInstant(1min));

    m_clock.set(testInstant(2min));
    m_store.restore("n1");
    EXPECT_EQ(m_store.find("n1")->deletedAt, std::nullopt);
    EXPECT_EQ(m_store.find("n1")->updatedAt, testInstant(2min));

    // Saving a live record over a soft-deleted note makes it live again.
    m_store.softDelete("n1", testInstant(3min));
    saveAt(note("n1", "t", "findme"), 4);
    EXPECT_THAT(ids(m_store.list()), ElementsAre("n1"));

    m_db.exec("INSERT INTO actions (id, note_id, type, payload_json, created_at) VALUES "
              "('act', 'n1', 'todo', '{}', '2026-01-01 00:00:00.000')");
    // The calls above have already notified. Starting again from zero leaves only the hard deletes
    // to count.
    m_changes = 0;
    EXPECT_TRUE(m_store.hardDelete("n1"));
    // The second call finds no row, so it returns false and doesn't notify; the count stays at 1.
    EXPECT_FALSE(m_store.hardDelete("n1"));
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM actions"), "0");
    // FTS5 keeps one docsize row for each indexed document, so zero rows show that the index entry
    // went with the note.
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM notes_fts_docsize"), "0");
}

TEST_F(NotesStoreTest, UnknownIdsAreNoErrorButStillNotifyWhereTheyShould)
{
    // Soft delete and restore notify even if no row matches, which gives 2. A hard delete notifies
    // only when it removed a row, so the count then stays at 2.
    m_store.softDelete("missing", testInstant());
    m_store.restore("missing");
    EXPECT_EQ(m_changes, 2);
    EXPECT_FALSE(m_store.hardDelete("missing"));
    EXPECT_EQ(m_changes, 2);
    EXPECT_EQ(m_store.find("missing"), std::nullopt);
    EXPECT_EQ(m_store.count(IncludeDeleted::Yes), 0);
}

TEST_F(NotesStoreTest, ListsLiveNotesOfAFolderOrOfAllNewestFirst)
{
    // The four notes share one createdAt and differ in updatedAt by a minute each, so the expected
    // order can only come from updatedAt.
    saveAt(note("top", "t", "b", "a"), 0);
    saveAt(note("loose", "t", "b"), 1);
    saveAt(note("deep", "t", "b", "sub"), 2);
    saveAt(note("gone", "t", "b", "a"), 3);
    m_store.softDelete("gone", testInstant(4min));

    struct Case {
        std::optional<std::string> folder;
        std::optional<std::int64_t> limit;
        std::vector<std::string> expected;
    };
    // Folder "a" yields "top" alone, as notes of its subfolder "sub" aren't included. A missing or
    // negative limit means no limit, while 0 gives an empty list.
    for (const auto &c :
         {Case{std::nullopt, std::nullopt, {"deep", "loose", "top"}},
          Case{"a", std::nullopt, {"top"}}, Case{"sub", std::nullopt, {"deep"}},
          Case{std::nullopt, 2, {"deep", "loose"}}, Case{std::nullopt, 0, {}},
          Case{std::nullopt, -1, {"deep", "loose", "top"}}, Case{"nothing", std::nullopt, {}}}) {
        // The 99 only labels a case without a limit in the failure message; it is never passed to
        // the store.
        EXPECT_EQ(ids(m_store.list(c.folder, c.limit)), c.expected)
            << c.folder.value_or("<all>") << " limit " << c.limit.value_or(99);
    }
}

TEST_F(NotesStoreTest, SearchMatchesTitleAndBodyOfLiveNotes)
{
    saveAt(note("title", "Meeting agenda", "nothing here"), 0);
    saveAt(note("body", "Untitled", "notes from the meetings"), 1);
    saveAt(note("gone", "Meeting", "deleted"), 2);
    m_store.softDelete("gone", testInstant(3min));

    // "meeting" also finds "meetings" by its stem. "body" comes first because it was saved a
    // minute after "title".
    EXPECT_THAT(ids(m_store.search("meeting", 10)), ElementsAre("body", "title"));
    EXPECT_THAT(ids(m_store.search("meeting", 1)), ElementsAre("body"));
    // OR counts as a plain word and the open quote is no syntax error; "agenda" alone makes the
    // match.
    EXPECT_THAT(ids(m_store.search("agenda OR \"x", 10)), ElementsAre("title"));
    EXPECT_THAT(m_store.search(" \n\t", 10), IsEmpty());
    EXPECT_THAT(m_store.search("--", 10), IsEmpty());
}

// Words joined by a dash or a no-break space are still found one by one, as the index holds them.
TEST_F(NotesStoreTest, SearchSplitsWordsAtUnicodeSeparators)
{
    saveAt(note("plan", "Trip plan", "alpha bravo charlie"), 0);
    saveAt(note("other", "Groceries", "bread"), 1);
    // One matching word is enough: "delta" and "zulu" occur in no note, yet "charlie" and the
    // title word "plan" still find it.
    for (const char *query :
         {"alpha\u2014charlie", "charlie\u00A0delta", "\u201Cbravo\u201D", "zulu\u2013plan"}) {
        EXPECT_THAT(ids(m_store.search(query, 10)), ElementsAre("plan")) << query;
    }
    EXPECT_THAT(ids(m_store.search("bread\u2014alpha", 10)), ElementsAre("other", "plan"));
}

TEST_F(NotesStoreTest, IdsDifferingInCaseAreDifferentNotes)
{
    saveAt(note("abc", "lower", "b"), 0);
    saveAt(note("ABC", "upper", "b"), 1);
    EXPECT_EQ(m_store.find("abc")->title, "lower");
    EXPECT_EQ(m_store.find("ABC")->title, "upper");
    EXPECT_EQ(m_store.count(IncludeDeleted::No), 2);
}

TEST_F(NotesStoreTest, UnknownFolderFailsAndStoresNothing)
{
    try {
        m_store.save(note("n1", "t", "b", "no-such-folder"));
        FAIL() << "the save should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::WriteFailed);
        EXPECT_THAT(error.text(), testing::HasSubstr("FOREIGN KEY"));
    }
    // Counting deleted notes too shows that the failed save left no row of either sort.
    EXPECT_EQ(m_store.count(IncludeDeleted::Yes), 0);
    EXPECT_EQ(m_changes, 0);
}

} // namespace
} // namespace sayvelo
