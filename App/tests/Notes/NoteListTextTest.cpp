// The note list's preview line, its empty states and the saved title.
#include <Notes/NoteListText.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the plain-text rules of the note list: which Markdown markers the preview removes, which
// empty state a query gives, and which title is stored for an empty one.
TEST(NoteListText, PreviewDropsMarkdownMarkers)
{
    // Stars and underscores go wherever they stand, even inside a word, but a "#" goes only with a
    // space after it: "#tag and # mid" becomes "#tag and mid". Links, list dashes and trailing
    // spaces stay.
    const std::pair<const char *, const char *> cases[] = {
        {"## Plan\nbody", "Plan\nbody"},
        {"### Deep", "Deep"},
        {"a **bold** word", "a bold word"},
        {"snake_case_name", "snakecasename"},
        {"**__*_", ""},
        {"#tag and # mid", "#tag and mid"},
        {"- item [link](https://e.example/)  ", "- item [link](https://e.example/)  "},
        // One pass per marker: "***" loses "**" first, then the lone "*".
        {"***x***", "x"},
        {"", ""},
    };
    for (const auto &[markdown, preview] : cases) {
        EXPECT_EQ(notePreviewText(markdown), preview) << markdown;
    }
}

TEST(NoteListText, EmptyStateFollowsTheQueryAsTyped)
{
    const struct {
        const char *query;
        NoteListEmptyState state;
    } cases[] = {
        {"", {"No notes yet", "tray", "Hit New Note to start."}},
        {" ", {"No matches", "magnifyingglass", "Try a different search term."}},
        {"zebra", {"No matches", "magnifyingglass", "Try a different search term."}},
    };
    // A single space already counts as a search here, although the list itself treats a query of
    // spaces as browsing.
    for (const auto &c : cases) {
        EXPECT_EQ(noteListEmptyState(c.query), c.state) << '"' << c.query << '"';
    }
}

TEST(NoteListText, EmptyTitleIsSavedAsUntitledOthersUnchanged)
{
    EXPECT_EQ(noteTitleForSave(""), "Untitled");
    // Only a title of length zero is replaced; spaces are kept as typed.
    EXPECT_EQ(noteTitleForSave("   "), "   ");
    EXPECT_EQ(noteTitleForSave("Plan"), "Plan");
}

} // namespace
} // namespace sayvelo
