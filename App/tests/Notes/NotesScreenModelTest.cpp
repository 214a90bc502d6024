// The notes screen's listing, selection, creation and deletion over a real database file.
#include "NotesFixture.hpp"

#include <Notes/NoteEditorModel.hpp>
#include <Notes/NotesScreenModel.hpp>

#include <Core/Uuid.hpp>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using IDs = std::vector<std::string>;

// Drives the notes screen's model over real stores holding three folders, four live notes and one
// deleted note. Calls on the model start work that ends later, so each step is followed by
// settle(), which runs the manual queue until the model is idle. Saves and index updates can
// finish after that and are waited for by their own conditions. The model is declared after the
// fixture it refers to, so it is built later and destroyed first.
class NotesScreenModelTest : public ::testing::Test {
protected:
    NotesScreenModelTest()
    {
        // Folders come before the notes, because the store refuses a note that names a missing
        // folder. Each note is stamped a second after the one before, so the newest-first order is
        // n1, h1, p1, w1.
        fixture.addFolder("work", std::nullopt, "Work");
        fixture.addFolder("plans", "work", "Plans");
        fixture.addFolder("home", std::nullopt, "Home");
        fixture.addNote("w1", "Budget", "numbers for the board", "work");
        fixture.addNote("p1", "Roadmap", "tomatoes in the plan", "plans");
        fixture.addNote("h1", "Garden", "plant tomatoes", "home");
        fixture.addNote("n1", "Loose", "no folder");
        // Its title contains the word that the search tests look for, so a deleted note that
        // slipped into the hits would show.
        fixture.notes.softDelete(fixture.addNote("gone", "Gone tomatoes").id, fixture.clock.now());
    }
    void settle()
    {
        ASSERT_TRUE(fixture.queue.runUntil([&] { return model.isIdle(); }));
    }
    // Chooses the listed note and opens an editor on it, as the screen does.
    std::unique_ptr<NoteEditorModel> openEditor(const std::string &id)
    {
        // The note must already be listed, since the selected record is dereferenced below; tests
        // call show() and settle() first. The editor shares the model's saves, which lets the
        // model drop or write a waiting edit when its note is deleted.
        model.setSelectedNoteID(id);
        auto editor = std::make_unique<NoteEditorModel>(*model.selected(), model.saves(),
                                                        model.editorOnChange());
        editor->load();
        return editor;
    }
    IDs listed() const
    {
        IDs ids;
        for (const auto &note : model.notes()) {
            ids.push_back(note.id);
        }
        return ids;
    }

    test::NotesFixture fixture;
    NotesScreenModel model{fixture.notes,  fixture.folders, &fixture.indexer,
                           fixture.pool,   fixture.queue,   fixture.clock};
};

TEST_F(NotesScreenModelTest, ListsByFolderOrSearchAndKeepsOrMovesTheSelection)
{
    struct Case {
        const char *name;
        std::optional<std::string> folder;
        std::string query;
        std::optional<std::string> selectedBefore;
        IDs expected;
        std::optional<std::string> selectedAfter;
    };
    // The folder "work" lists w1 alone, although p1 lies in its sub-folder. A search ignores the
    // chosen folder and the spaces around the query, so " tomatoes " finds h1 and p1 from "work".
    // When w1 is selected and not among the hits, the first hit h1 takes over; without hits the
    // selection is cleared.
    const Case cases[] = {
        {"all live notes, newest first", {}, "", {}, {"n1", "h1", "p1", "w1"}, {}},
        {"only the folder's own notes", "work", "", {}, {"w1"}, {}},
        {"a folder without notes", "nothing", "", "w1", {}, {}},
        {"spaces only browse the folder", "home", "  \n", "h1", {"h1"}, "h1"},
        {"a search reaches every folder", "work", " tomatoes ", "h1", {"h1", "p1"}, "h1"},
        {"a selection that left the list moves to the first", {}, "tomatoes", "w1",
         {"h1", "p1"}, "h1"},
        {"no hits clear the selection", {}, "zebra", "w1", {}, {}},
        {"nothing selected stays so", {}, "", {}, {"n1", "h1", "p1", "w1"}, {}},
    };
    model.show();
    settle();
    for (const auto &c : cases) {
        // The selection is set before the filter, so that the reload has to decide whether to keep
        // it.
        model.setSelectedNoteID(c.selectedBefore);
        model.setSelectedFolderID(c.folder);
        model.setQuery(c.query);
        model.reloadNotes();
        settle();
        EXPECT_EQ(listed(), c.expected) << c.name;
        EXPECT_EQ(model.selectedNoteID(), c.selectedAfter) << c.name;
        // The id and the record have to agree: an id without a listed note would leave the screen
        // with nothing to open.
        EXPECT_EQ(model.selected().has_value(), c.selectedAfter.has_value()) << c.name;
    }
}

TEST_F(NotesScreenModelTest, ShowsTheFolderTreeAndAddsFoldersInsideTheChosenOne)
{
    model.show();
    settle();
    // Top-level folders are filed under the empty key: Work and Home.
    ASSERT_EQ(model.folderTree().at(std::nullopt).size(), 2u);
    model.setSelectedFolderID("work");
    model.addFolder();
    settle();
    // The reference is used only until the next folder is added, which changes the tree.
    const auto &children = model.folderTree().at("work");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children.front().name, "New Folder");
    // Both children have sort order 0, and the new one is expected ahead of "Plans".
    EXPECT_EQ(children.front().sortOrder, 0);
    EXPECT_EQ(model.selectedFolderID(), "work");

    model.setSelectedFolderID(std::nullopt);
    model.addFolder();
    settle();
    EXPECT_EQ(model.folderTree().at(std::nullopt).size(), 3u);
}

TEST_F(NotesScreenModelTest, AddingANoteFilesSelectsAndIndexesIt)
{
    model.show();
    settle();
    model.setSelectedFolderID("home");
    model.addNote();
    settle();
    // The folder's own h1 and the new note, which comes first as the newest.
    ASSERT_EQ(model.notes().size(), 2u);
    const NoteRecord added = model.notes().front();
    EXPECT_EQ(added.title, "Untitled");
    EXPECT_EQ(added.folderID, "home");
    // Parsing the id and writing it out again must change nothing, which holds only for a UUID in
    // the lowercase form.
    EXPECT_EQ(added.id, Uuid::parse(added.id)->lowercaseString());
    EXPECT_EQ(model.selectedNoteID(), added.id);
    // The model can be idle before the index has caught up, so the vector is waited for
    // separately.
    ASSERT_TRUE(fixture.queue.runUntil([&] { return fixture.vectors.count() == 1; }));

    // With a search that does not find it, the selection moves to the first hit.
    model.setQuery("tomatoes");
    settle();
    model.addNote();
    settle();
    EXPECT_EQ(model.selectedNoteID(), "h1");
}

TEST_F(NotesScreenModelTest, DeletingClearsOnlyItsOwnSelectionAndDropsItsVector)
{
    // Indexed by hand so that there is a vector to drop; with none, the later wait for a count of
    // zero would prove nothing.
    fixture.indexer.indexOne(*fixture.notes.find("h1"));
    model.show();
    settle();
    model.setSelectedNoteID("w1");
    model.deleteNote("h1");
    settle();
    EXPECT_EQ(model.selectedNoteID(), "w1");
    EXPECT_TRUE(fixture.notes.find("h1")->isDeleted());
    ASSERT_TRUE(fixture.queue.runUntil([&] { return fixture.vectors.count() == 0; }));

    model.deleteNote("w1");
    settle();
    EXPECT_EQ(model.selectedNoteID(), std::nullopt);
    EXPECT_FALSE(model.selected());
    EXPECT_EQ(listed(), (IDs{"n1", "p1"}));
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(NotesScreenModelTest, AWaitingEditOfADeletedNoteIsDropped)
{
    model.show();
    settle();
    auto editor = openEditor("w1");
    editor->setTitle("Edited just before deleting");
    // Closing the editor leaves its edit waiting in the model's saves, so it is the deletion that
    // has to discard it.
    editor.reset();
    model.deleteNote("w1");
    settle();
    // Gives a save that was not discarded the time to run and overwrite the title.
    fixture.clock.advance(10s);
    fixture.queue.runUntilIdle();
    settle();
    const NoteRecord stored = *fixture.notes.find("w1");
    EXPECT_TRUE(stored.isDeleted());
    EXPECT_EQ(stored.title, "Budget");
}

TEST_F(NotesScreenModelTest, AFailedDeletionIsShownAndKeepsTheNoteAndItsEdits)
{
    // The trigger aborts only updates that set a deletion time. Ordinary saves leave it null and
    // pass, so the deletion fails while the edit can still be stored.
    fixture.database.writer().write([](SQLite::Database &db) {
        db.exec("CREATE TRIGGER refuse_delete BEFORE UPDATE OF deleted_at ON notes "
                "WHEN NEW.deleted_at IS NOT NULL BEGIN SELECT RAISE(ABORT, 'locked'); END");
        return 0;
    });
    model.show();
    settle();
    auto editor = openEditor("w1");
    editor->setTitle("Budget 2027");
    model.deleteNote("w1");
    settle();
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(*model.errorMessage(), "Couldn't delete the note. locked");
    EXPECT_EQ(model.selectedNoteID(), "w1");
    // The clock is not moved in this test, so the edit cannot be arriving through the delay: after
    // the failed deletion it has to be written at once.
    ASSERT_TRUE(fixture.queue.runUntil([&] { return fixture.notes.find("w1")->title != "Budget"; }));
    EXPECT_EQ(fixture.notes.find("w1")->title, "Budget 2027");
    EXPECT_FALSE(fixture.notes.find("w1")->isDeleted());

    model.dismissError();
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(NotesScreenModelTest, AFailedEditorSaveIsShownAndTheListReloads)
{
    model.show();
    settle();
    auto editor = openEditor("w1");
    // Removed behind the model's back, so the editor's copy still names the folder and the foreign
    // key refuses the save.
    fixture.folders.hardDelete("work");
    editor->setTitle("Budget 2027");
    fixture.clock.advance(NoteSaves::kDelay);
    ASSERT_TRUE(fixture.queue.runUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_NE(model.errorMessage()->find("Couldn't save the note."), std::string::npos);
    EXPECT_EQ(fixture.notes.find("w1")->title, "Budget");
}

TEST_F(NotesScreenModelTest, AnEditMovesTheNoteToTheTopAfterItsSave)
{
    model.show();
    settle();
    auto editor = openEditor("w1");
    editor->setContent(test::plainText("updated"));
    fixture.clock.advance(NoteSaves::kDelay);
    // w1 was the oldest of the four; its save stamps it with the advanced clock, and the reload
    // puts it first.
    ASSERT_TRUE(fixture.queue.runUntil([&] { return listed().front() == "w1"; }));
    settle();
    EXPECT_EQ(model.selected()->contentMarkdown, "updated");
}

} // namespace
} // namespace sayvelo
