// Tests of the folders store.
#include <PersistenceKit/FoldersStore.hpp>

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

// A parent of nullopt makes a top-level folder. Siblings share sort order 0 unless a test sets
// one, so their names then decide the order.
FolderRecord folder(std::string id, std::optional<std::string> parent, std::string name,
                    std::int64_t sortOrder = 0)
{
    return FolderRecord{.id = std::move(id),
                        .parentID = std::move(parent),
                        .name = std::move(name),
                        .sortOrder = sortOrder,
                        .createdAt = testInstant(),
                        .deletedAt = std::nullopt};
}

// Gives each test its own database with a folders store and a notes store on top of it, and counts
// the change notifications of the folders store.
class FoldersStoreTest : public testing::Test {
protected:
    FoldersStoreTest()
    {
        // Only the folders store gets a callback, so saving or deleting notes leaves m_changes
        // alone.
        m_store.setOnLocalChange([this] { ++m_changes; });
    }

    /// top > mid > low, each holding one note.
    void buildThreeLevels()
    {
        // Parents go in before their children, because saving a folder whose parent does not exist
        // throws.
        m_store.save(folder("top", std::nullopt, "Top"));
        m_store.save(folder("mid", "top", "Mid"));
        m_store.save(folder("low", "mid", "Low"));
        for (const char *id : {"top", "mid", "low"}) {
            m_notes.save(NoteRecord{.id = std::string("note-") + id,
                                    .folderID = std::string(id),
                                    .title = "t",
                                    .contentMarkdown = "b",
                                    .createdAt = testInstant(),
                                    .updatedAt = testInstant(),
                                    .deletedAt = std::nullopt});
        }
    }

    // Members are built in this order and destroyed in reverse, so the database exists before both
    // stores are made from it and outlives them.
    test::TestDatabase m_db;
    FoldersStore m_store{m_db.database()};
    test::TestClock m_clock{testInstant()};
    NotesStore m_notes{m_db.database(), m_clock};
    int m_changes = 0;
};

// A REPLACE here would have deleted the subfolders and unlinked the notes.
TEST_F(FoldersStoreTest, SavingAgainKeepsSubfoldersAndNotes)
{
    buildThreeLevels();
    // An update in place keeps the rowid. Deleting and inserting the row again would give it a new
    // one, as mid and low already hold higher numbers.
    const auto rowid = m_db.value("SELECT rowid FROM folders WHERE id = 'top'");
    // Fills the sync columns with values a fresh save would not leave, to show which ones the
    // second save keeps and which it resets.
    m_db.exec("UPDATE folders SET user_id = 'u', remote_updated_at = '2026-01-01 00:00:00.000', "
              "sync_status = 'synced' WHERE id = 'top'");

    auto renamed = folder("top", std::nullopt, "Renamed", 3);
    // The extra 123 µs are finer than the stored form. save() hands them back untouched, while
    // find() at the end of the test returns the time without them.
    renamed.createdAt = testInstant(-1h) + 123us;
    EXPECT_EQ(m_store.save(renamed), renamed); // returned exactly as given

    // The user id survives, but the remote time is cleared and the status returns to pending,
    // which marks the row as changed locally.
    EXPECT_EQ(m_db.value("SELECT rowid, name, sort_order, user_id, remote_updated_at, "
                         "sync_status FROM folders WHERE id = 'top'"),
              rowid + "|Renamed|3|u|NULL|pending");
    EXPECT_THAT(ids(m_store.children(std::string("top"))), ElementsAre("mid"));
    EXPECT_EQ(m_notes.find("note-top")->folderID, "top");
    EXPECT_EQ(m_store.find("top")->createdAt, testInstant(-1h));
}

TEST_F(FoldersStoreTest, SiblingsSortBySortOrderThenBinaryName)
{
    // Sort order comes first, so zulu at -5 leads and aardvark at 1 is last. Among the three at 0,
    // byte order puts Alpha before alpha because capitals have lower codes, and beta follows.
    m_store.save(folder("lower-b", std::nullopt, "beta"));
    m_store.save(folder("lower-a", std::nullopt, "alpha"));
    m_store.save(folder("upper-a", std::nullopt, "Alpha"));
    m_store.save(folder("first", std::nullopt, "zulu", -5));
    m_store.save(folder("last", std::nullopt, "aardvark", 1));

    const std::vector<std::string> expected = {"first", "upper-a", "lower-a", "lower-b", "last"};
    EXPECT_EQ(ids(m_store.children(std::nullopt)), expected);
    // Both ways of listing folders must give siblings in the same order.
    EXPECT_EQ(ids(m_store.treeGroupedByParent().at(std::nullopt)), expected);
}

TEST_F(FoldersStoreTest, ChildrenAreDirectAndLive)
{
    buildThreeLevels();
    m_store.save(folder("other-top", std::nullopt, "Other"));
    m_store.save(folder("gone", "top", "Gone"));
    m_store.softDelete("gone", testInstant());

    // The folders tie on sort order, so Other comes before Top by name. Neither the nested folders
    // nor the deleted one may show up here.
    EXPECT_THAT(ids(m_store.children(std::nullopt)), ElementsAre("other-top", "top"));
    EXPECT_THAT(ids(m_store.children(std::string("top"))), ElementsAre("mid"));
    EXPECT_THAT(m_store.children(std::string("low")), IsEmpty());
}

// Soft deletion touches the folder's own row only.
TEST_F(FoldersStoreTest, SoftDeletedFolderKeepsItsLiveSubfoldersAndNotes)
{
    buildThreeLevels();
    // The deletion does not cascade: mid still names top as its parent and can be reached only by
    // asking for the children of top.
    m_store.softDelete("top", testInstant(1min));

    EXPECT_THAT(m_store.children(std::nullopt), IsEmpty());
    EXPECT_THAT(ids(m_store.children(std::string("top"))), ElementsAre("mid"));
    const auto tree = m_store.treeGroupedByParent();
    // A key exists only for a parent with live children. No live folder is left at the top level,
    // so that key is absent, while top is still a key although it is deleted itself.
    EXPECT_FALSE(tree.contains(std::nullopt));
    EXPECT_THAT(ids(tree.at(std::string("top"))), ElementsAre("mid"));
    EXPECT_THAT(m_notes.list(std::string("top")), testing::SizeIs(1));
    // find() also returns soft-deleted folders, unlike the listing calls.
    EXPECT_EQ(m_store.find("top")->deletedAt, testInstant(1min));
    // A soft-deleted folder can still be named as a parent.
    m_store.save(folder("late", "top", "Late"));
}

TEST_F(FoldersStoreTest, HardDeleteRemovesThreeLevelsAndUnfilesTheirNotes)
{
    buildThreeLevels();
    // A note in the trash has to be unfiled as well: three notes end up without a folder, though
    // list() shows only the two live ones.
    m_notes.softDelete("note-low", testInstant());
    // The saves in buildThreeLevels() have already notified, so the count starts again here.
    m_changes = 0;

    EXPECT_TRUE(m_store.hardDelete("top"));
    // One call gives one notification, however many folders go with it.
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM folders"), "0");
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM notes WHERE folder_id IS NULL"), "3");
    EXPECT_THAT(m_notes.list(), testing::SizeIs(2));

    // The second call finds no row, returns false and does not notify.
    EXPECT_FALSE(m_store.hardDelete("top"));
    EXPECT_EQ(m_changes, 1);
}

TEST_F(FoldersStoreTest, RenameAndSoftDeleteOfUnknownIdsSucceedAndNotify)
{
    // An unknown id is not an error for these two calls, and they notify even though no row
    // changed. No row is created either.
    m_store.rename("missing", "x");
    m_store.softDelete("missing", testInstant());
    EXPECT_EQ(m_changes, 2);
    EXPECT_EQ(m_store.find("missing"), std::nullopt);

    m_store.save(folder("f", std::nullopt, "Old"));
    // Puts the row in the synced state first, so that the pending status below can only come from
    // rename().
    m_db.exec("UPDATE folders SET sync_status = 'synced'");
    m_store.rename("f", "New");
    EXPECT_EQ(m_db.value("SELECT name, sync_status FROM folders"), "New|pending");
}

TEST_F(FoldersStoreTest, TreeGroupsLiveFoldersByParent)
{
    EXPECT_TRUE(m_store.treeGroupedByParent().empty());
    buildThreeLevels();
    // Sort order -1 places mid2 before mid at 0, whatever their names.
    m_store.save(folder("mid2", "top", "Another", -1));
    const auto tree = m_store.treeGroupedByParent();
    EXPECT_EQ(tree.size(), 3u); // top level, top, mid; low has no children
    EXPECT_THAT(ids(tree.at(std::nullopt)), ElementsAre("top"));
    EXPECT_THAT(ids(tree.at(std::string("top"))), ElementsAre("mid2", "mid"));
    EXPECT_THAT(ids(tree.at(std::string("mid"))), ElementsAre("low"));
}

TEST_F(FoldersStoreTest, UnknownParentFailsAndStoresNothing)
{
    // A failed save must leave no row behind and must not notify, since nothing changed.
    EXPECT_THROW(m_store.save(folder("f", std::string("nope"), "F")), PersistenceError);
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM folders"), "0");
    EXPECT_EQ(m_changes, 0);
}

} // namespace
} // namespace sayvelo
