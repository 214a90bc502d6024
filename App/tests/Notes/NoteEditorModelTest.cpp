// The editor's delayed saves on manual time over a real database file.
#include "NotesFixture.hpp"

#include <Notes/NoteEditorModel.hpp>
#include <Notes/NotesScreenModel.hpp>

#include <PersistenceKit/MarkdownConverter.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Runs the note editor's model against real stores, with time and the main queue moved by hand. An
// edit only registers a waiting save with the shared NoteSaves; the store work follows once the
// clock has passed the delay, and its outcome is appended to the results when the queue is run.
// Each test therefore edits, advances the clock, drives the queue, and then compares the reports
// with what the store holds.
class NoteEditorModelTest : public ::testing::Test {
protected:
    std::unique_ptr<NoteEditorModel> openEditor(const NoteRecord &note)
    {
        auto editor = std::make_unique<NoteEditorModel>(
            note, saves, [this](const NoteSaveResult &result) { results.push_back(result); });
        editor->load();
        return editor;
    }
    // Lets the delay run out, then waits for the store work and its report.
    void finishSaves(std::size_t reports)
    {
        // The count is the total since the test began, not since the last call, so a second save
        // in the same test waits for two reports. A failed ASSERT here leaves only this helper;
        // the calling test goes on.
        fixture.clock.advance(NoteSaves::kDelay);
        ASSERT_TRUE(fixture.queue.runUntil([&] { return results.size() >= reports; }));
    }
    // The note must exist, since the result of find is dereferenced. A softly deleted note is
    // still found; one removed altogether is not.
    NoteRecord stored(const std::string &id) { return *fixture.notes.find(id); }

    test::NotesFixture fixture;
    // Declared after the fixture because members are initialized in order and this one is built
    // from the fixture's stores, pool, queue and clock.
    std::shared_ptr<NoteSaves> saves = NoteSaves::create(
        fixture.notes, &fixture.indexer, fixture.pool, fixture.queue, fixture.clock);
    std::vector<NoteSaveResult> results;
};

TEST_F(NoteEditorModelTest, OpeningANoteReadsItAndSavesNothing)
{
    const NoteRecord note = fixture.addNote("n1", "Plan", "# Week\n**bold** and `code`");
    auto editor = openEditor(note);
    EXPECT_EQ(editor->title(), "Plan");
    // The heading marker stays in the text as ordinary characters, while the marks of bold and
    // code are gone.
    EXPECT_EQ(editor->content().characters(), "# Week\nbold and code");
    // The window sets its fields from the model; equal values are no change.
    editor->setTitle("Plan");
    editor->setContent(editor->content());
    EXPECT_FALSE(editor->hasPendingSave());
    fixture.clock.advance(10s);
    fixture.queue.runUntilIdle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(stored("n1"), note);
}

TEST_F(NoteEditorModelTest, ABurstOfChangesSavesOnceAfterTheLastChange)
{
    fixture.addNote("n1", "Plan");
    auto editor = openEditor(*fixture.notes.find("n1"));
    const auto before = stored("n1").updatedAt;
    // Four titles 300 ms apart put the last change, the body, 1200 ms after the first. Each change
    // has to restart the delay; if it ran from the first title, the save would come too early for
    // the checks below.
    for (const char *text : {"P", "Pl", "Pla", "Plans"}) {
        editor->setTitle(text);
        fixture.clock.advance(300ms);
    }
    editor->setContent(test::plainText("body"));
    // One millisecond short of the delay nothing may be written; the next millisecond makes the
    // save due.
    fixture.clock.advance(NoteSaves::kDelay - 1ms);
    fixture.queue.runUntilIdle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(stored("n1").updatedAt, before);

    fixture.clock.advance(1ms);
    ASSERT_TRUE(fixture.queue.runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(stored("n1").title, "Plans");
    EXPECT_EQ(stored("n1").contentMarkdown, "body");
    ASSERT_TRUE(results.front().saved);
    EXPECT_EQ(*results.front().saved, stored("n1"));
    // More time and an idle queue would bring out a second save left over from the earlier titles.
    fixture.clock.advance(10s);
    fixture.queue.runUntilIdle();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(NoteEditorModelTest, AnEmptyTitleIsSavedAsUntitledWhileTheFieldStaysEmpty)
{
    auto editor = openEditor(fixture.addNote("n1", "Plan"));
    editor->setTitle("");
    finishSaves(1);
    EXPECT_EQ(stored("n1").title, "Untitled");
    // "Untitled" is put in only on the way to the store, so the user's empty field is not filled
    // while they type.
    EXPECT_EQ(editor->title(), "");
}

TEST_F(NoteEditorModelTest, AWaitingSaveOutlivesItsEditor)
{
    auto first = openEditor(fixture.addNote("n1", "First"));
    auto second = openEditor(fixture.addNote("n2", "Second"));
    first->setContent(test::plainText("kept after switching"));
    // The waiting save is held by the shared NoteSaves, not by the editor, so destroying the
    // editor before the delay ends must not cancel it. The second note's edit must not replace it
    // either, hence two reports.
    first.reset();
    second->setTitle("Second!");
    finishSaves(2);
    EXPECT_EQ(stored("n1").contentMarkdown, "kept after switching");
    EXPECT_EQ(stored("n2").title, "Second!");
}

TEST_F(NoteEditorModelTest, ANewCopyOfTheNoteKeepsTheTextBeingEdited)
{
    const NoteRecord note = fixture.addNote("n1", "Plan", "old");
    auto editor = openEditor(note);
    editor->setContent(test::plainText("typed"));
    NoteRecord newer = note;
    newer.contentMarkdown = "from the list";
    // The newer copy has the same id but other text; with an unsaved edit waiting, the typed text
    // wins both in the editor and in the store.
    editor->setNote(newer);
    EXPECT_EQ(editor->content().characters(), "typed");
    finishSaves(1);
    EXPECT_EQ(stored("n1").contentMarkdown, "typed");
}

TEST_F(NoteEditorModelTest, ANoteDeletedBeforeItsSaveRunsStaysDeleted)
{
    auto editor = openEditor(fixture.addNote("n1", "Plan"));
    editor->setTitle("Edited");
    // Deleted directly in the store, so the editor and its waiting save know nothing of it.
    fixture.notes.softDelete("n1", fixture.clock.now());
    finishSaves(1);
    // Neither a saved note nor an error: this is how a save that found its note gone differs from
    // one that failed.
    EXPECT_FALSE(results.front().saved);
    EXPECT_FALSE(results.front().error);
    EXPECT_TRUE(stored("n1").isDeleted());
    EXPECT_EQ(stored("n1").title, "Plan");

    // A note removed altogether is not written back either.
    auto other = openEditor(fixture.addNote("n2", "Other"));
    other->setTitle("Edited");
    fixture.notes.hardDelete("n2");
    finishSaves(2);
    EXPECT_FALSE(fixture.notes.find("n2"));
}

TEST_F(NoteEditorModelTest, AFailedSaveIsReportedAndTheNoteKeepsItsStoredText)
{
    fixture.addFolder("f", std::nullopt, "Work");
    auto editor = openEditor(fixture.addNote("n1", "Plan", "stored", "f"));
    // The folder goes (its notes move to no folder), so the editor's copy names a missing
    // folder and the store refuses it.
    fixture.folders.hardDelete("f");
    editor->setContent(test::plainText("lost?"));
    finishSaves(1);
    EXPECT_FALSE(results.front().saved);
    ASSERT_TRUE(results.front().error);
    // The database's reason follows once, without its own "Couldn't save:" a second time.
    EXPECT_EQ(*results.front().error, "Couldn't save the note. FOREIGN KEY constraint failed");
    EXPECT_EQ(stored("n1").contentMarkdown, "stored");
}

TEST_F(NoteEditorModelTest, SavedNotesAreIndexedForSearch)
{
    auto editor = openEditor(fixture.addNote("n1", "Plan"));
    EXPECT_EQ(fixture.vectors.count(), 0);
    editor->setContent(test::plainText("tomatoes and basil"));
    finishSaves(1);
    // Checked right after the report without another wait, so the vector has to be written before
    // the save is reported.
    EXPECT_EQ(fixture.vectors.count(), 1);
    // The indexed text is the title, a blank line and the body. The query embeds exactly that
    // text, so a note indexed from other text would miss the 0.99 threshold.
    const auto hits = fixture.vectors.search(fixture.embedder.embed("Plan\n\ntomatoes and basil")
                                                 .value(),
                                             1, 0.99f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.front().id, "n1");
}

} // namespace
} // namespace sayvelo
