// The Notes page as the user sees it: columns, editor identity, toolbar focus, a screenshot.
#include "NotesFixture.hpp"
#include "WindowTestSupport.hpp"

#include <Notes/FolderTreeView.hpp>
#include <Notes/NoteEditorView.hpp>
#include <Notes/NoteListView.hpp>
#include <Notes/NotesView.hpp>
#include <Notes/RichTextEditor.hpp>
#include <Search/ElidedLabel.hpp>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/resource.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Exercises the assembled Notes page through its widgets, over three folders and three notes in
// real stores. Work passes through two loops: the model's results arrive on the manual queue, and
// the widgets follow in Qt's event loop, so settle() runs the first until the model is idle and
// then the second. The tests then look at the lists, the editor and the store. The folder tree is
// also tested alone, with cyclic and very deep parent links that the stores are not asked to
// produce.
class NotesViewTest : public ::testing::Test {
protected:
    NotesViewTest()
    {
        // Has to come before the view, as Qt allows no widget without an application. This is also
        // why the view is held by pointer and made in the constructor body.
        test::qtTestApplication();
        fixture.addFolder("work", std::nullopt, "Work", 0);
        fixture.addFolder("plans", "work", "Plans for the year ahead, with a long name", 0);
        fixture.addFolder("home", std::nullopt, "Home", 1);
        fixture.addNote("budget", "Quarterly budget",
                        "Numbers for the **board** meeting, due before the 20th.", "work");
        fixture.addNote("garden", "Garden plans",
                        "## April\nPlant **tomatoes** and *basil* along the south fence; see "
                        "[the seed list](https://example.com/seeds) before ordering.",
                        "home");
        fixture.addNote("groceries", "Groceries", "Bread, milk, eggs and coffee beans");
        view = std::make_unique<NotesView>(fixture.notes, fixture.folders, &fixture.indexer,
                                           fixture.pool, fixture.queue, fixture.clock);
        view->resize(1000, 640);
        settle();
    }
    void settle()
    {
        ASSERT_TRUE(fixture.queue.runUntil([&] { return view->model().isIdle(); }));
        QApplication::processEvents();
    }
    void choose(const char *id)
    {
        view->model().setSelectedNoteID(std::string(id));
        QApplication::processEvents();
    }
    void showActive()
    {
        // Keyboard focus goes only to widgets of an active window, so tests that depend on focus
        // start here.
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::kWindowWaitMs));
    }

    test::NotesFixture fixture;
    std::unique_ptr<NotesView> view;
};

TEST_F(NotesViewTest, ListsNotesAndShowsNoSelectionUntilOneIsChosen)
{
    EXPECT_EQ(view->noteList()->list()->count(), 3);
    // No editor exists until a note is chosen.
    EXPECT_EQ(view->editor(), nullptr);
    // "All Notes" and the two top-level folders; the sub-folder waits under its parent.
    EXPECT_EQ(view->folderTree()->tree()->topLevelItemCount(), 3);
    EXPECT_FALSE(view->folderTree()->tree()->topLevelItem(1)->isExpanded());
    EXPECT_EQ(view->folderTree()->tree()->topLevelItem(1)->childCount(), 1);

    // The list runs newest first, so row 1 is "garden", between "groceries" and "budget".
    view->noteList()->list()->setCurrentRow(1);
    QApplication::processEvents();
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->model().note().id, "garden");
    EXPECT_EQ(view->editor()->titleField()->text(), "Garden plans");
    EXPECT_TRUE(view->editor()->textView()->toPlainText().startsWith("## April\nPlant tomatoes"));
    // Opening the note wrote nothing back.
    const Instant stamped = fixture.notes.find("garden")->updatedAt;
    fixture.clock.advance(5s);
    fixture.queue.runUntilIdle();
    EXPECT_EQ(fixture.notes.find("garden")->updatedAt, stamped);

    // Spaces only still browse; a search without hits empties the list and the detail.
    QTest::keyClicks(view->noteList()->searchField(), " ");
    settle();
    EXPECT_EQ(view->noteList()->list()->count(), 3);
    EXPECT_NE(view->editor(), nullptr);
    // Typed after the space already in the field, so the query is now " zebra".
    QTest::keyClicks(view->noteList()->searchField(), "zebra");
    settle();
    EXPECT_EQ(view->noteList()->findChild<ElidedLabel *>("noteListEmptyTitle")->text(),
              "No matches");
    EXPECT_EQ(view->editor(), nullptr);
}

TEST_F(NotesViewTest, TheEditorIsKeptForItsNoteAndMadeAnewForAnother)
{
    choose("budget");
    // Kept to compare identities later: replacing the editor on each reload would cost the user
    // the caret and the focus.
    NoteEditorView *first = view->editor();
    ASSERT_NE(first, nullptr);
    QTest::keyClicks(first->titleField(), " Q3");
    fixture.clock.advance(NoteSaves::kDelay);
    // The saved note becomes the newest and moves to the front, so the new title there shows that
    // both the save and the reload are done.
    ASSERT_TRUE(fixture.queue.runUntil(
        [&] { return view->model().notes().front().title == "Quarterly budget Q3"; }));
    settle();
    // The reload brought a newer copy of the same note: same editor, text untouched.
    EXPECT_EQ(view->editor(), first);
    EXPECT_EQ(first->titleField()->text(), "Quarterly budget Q3");

    choose("groceries");
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->model().note().id, "groceries");
}

TEST_F(NotesViewTest, ToolbarActsOnTheFocusedTextOnly)
{
    showActive();
    choose("groceries");
    NoteEditorView *editor = view->editor();
    ASSERT_NE(editor, nullptr);
    RichTextEditor *text = editor->textView();
    auto *bold = editor->findChild<QToolButton *>("toolbarBold");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->toolTip(), "Bold");
    // Clicking the button must not take the focus from the text, because the focus decides whether
    // it acts.
    EXPECT_EQ(bold->focusPolicy(), Qt::NoFocus);

    editor->titleField()->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->titleField()->hasFocus(); }, test::kWindowWaitMs));
    editor->titleField()->selectAll();
    // The whole body is selected while the title has the focus, so a button that ignored the focus
    // would have something to change and the check would fail.
    QTextCursor all = text->textCursor();
    all.select(QTextCursor::Document);
    text->setTextCursor(all);
    bold->click();
    EXPECT_EQ(text->attributedText().runs.size(), 1u);
    EXPECT_EQ(text->attributedText().runs.front().inlineIntent, InlinePresentationIntent::None);

    text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }, test::kWindowWaitMs));
    // The selection made earlier is still in place, so the same click now covers the whole text.
    bold->click();
    EXPECT_EQ(text->attributedText().runs.front().inlineIntent,
              InlinePresentationIntent::StronglyEmphasized);
    fixture.clock.advance(NoteSaves::kDelay);
    // Formatting from the toolbar counts as an edit too and reaches the store as Markdown after
    // the delay.
    ASSERT_TRUE(fixture.queue.runUntil([&] {
        return fixture.notes.find("groceries")->contentMarkdown ==
               "**Bread, milk, eggs and coffee beans**";
    }));
}

TEST_F(NotesViewTest, AFolderCycleIsNotShownAndDoesNotHang)
{
    FoldersStore::Tree tree;
    // Two kinds of cycle. "a" and "b" are each other's parent and cannot be reached from the top,
    // so neither appears. "root" is reachable but is listed again under its own child, where it
    // has to be left out.
    tree[std::nullopt] = {FolderRecord{"root", std::nullopt, "Root", 0, {}, {}}};
    tree["a"] = {FolderRecord{"b", "a", "B", 0, {}, {}}};
    tree["b"] = {FolderRecord{"a", "b", "A", 0, {}, {}}};
    tree["root"] = {FolderRecord{"child", "root", "Child", 0, {}, {}}};
    tree["child"] = {FolderRecord{"root", "child", "Root again", 0, {}, {}}};
    FolderTreeView folders;
    folders.setState(tree, std::string("a"));
    // "All Notes" and "Root".
    ASSERT_EQ(folders.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(folders.tree()->topLevelItem(1)->text(0), "Root");
    EXPECT_EQ(folders.tree()->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(folders.tree()->topLevelItem(1)->child(0)->childCount(), 0);
    // A choice that is not shown leaves "All Notes" current.
    EXPECT_EQ(folders.tree()->currentItem(), folders.tree()->topLevelItem(0));
}

// Parent links arrive through sync, so the rows can nest as deep as there are folders: showing,
// replacing and closing such a tree must not take a frame per level. Widgets live on the main
// thread, so the check runs in a child process started with a 2 MiB stack, which one frame per
// level of a 100,000-deep chain would overflow.
TEST(FolderTreeView, AChainAHundredThousandDeepIsShownReplacedAndClosed)
{
    constexpr int kDepth = 100000;
    FoldersStore::Tree chain;
    chain[std::nullopt] = {FolderRecord{"f0", std::nullopt, "Deep", 0, {}, {}}};
    for (int i = 1; i < kDepth; ++i) {
        const std::string parent = "f" + std::to_string(i - 1);
        chain[parent] = {FolderRecord{"f" + std::to_string(i), parent, "Deep", 0, {}, {}}};
    }
    // Counts by walking down in a loop, since recursion would itself need a frame per level. The
    // count is of steps below the first folder, so 100,000 folders give 99,999.
    const auto depthShown = [](const FolderTreeView &view) {
        int depth = 0;
        for (const QTreeWidgetItem *item = view.tree()->topLevelItem(1); item->childCount() > 0;
             item = item->child(0)) {
            ++depth;
        }
        return depth;
    };
    const auto showReplaceAndClose = [&] {
        test::qtTestApplication();
        FolderTreeView folders;
        folders.setState(chain, std::string("f0"));
        const bool shown = folders.tree()->topLevelItemCount() == 2 &&
                           depthShown(folders) == kDepth - 1 &&
                           folders.tree()->currentItem() == folders.tree()->topLevelItem(1);
        // Replacing the deep tree with an empty one destroys all its items and leaves only "All
        // Notes".
        folders.setState({}, std::nullopt);
        const bool emptied = folders.tree()->topLevelItemCount() == 1;
        folders.setState(chain, std::nullopt);
        return shown && emptied && depthShown(folders) == kDepth - 1;
        // Closed while showing the chain.
    };

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // afterwards.
    rlimit small = saved;
    small.rlim_cur = 2 * 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process takes the new stack size
    // The child leaves with 0 only if each check held. An overflow would end it by a signal, which
    // the exit-code predicate rejects. _Exit skips static destructors and exit handlers, so
    // nothing after the check can change the outcome.
    EXPECT_EXIT(std::_Exit(showReplaceAndClose() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    // Both the style and the stack limit are process-wide, so they are put back for the tests that
    // follow.
    GTEST_FLAG_SET(death_test_style, style);
    setrlimit(RLIMIT_STACK, &saved);
}

TEST_F(NotesViewTest, Screenshot)
{
    showActive();
    // Item 0 is "All Notes", so this opens "Work" and brings its sub-folder with the long name
    // into the picture.
    view->folderTree()->tree()->topLevelItem(1)->setExpanded(true);
    choose("garden");
    QApplication::processEvents();
    test::saveScreenshot(*view, "notes");

    view->model().setQuery("zebra");
    settle();
    test::saveScreenshot(*view, "notes-no-matches");
}

} // namespace
} // namespace sayvelo
