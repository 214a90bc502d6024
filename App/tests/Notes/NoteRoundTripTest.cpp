// Stored Markdown through the editor and back: load, edit, save, load again.
#include "WindowTestSupport.hpp"

#include <Notes/RichTextEditor.hpp>

#include <PersistenceKit/MarkdownConverter.hpp>

#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>

namespace sayvelo {
namespace {

// Kept: opening the saved note shows the same runs as the editor held before the save.
// Lost: something the editor showed does not come back (named in the row).
enum class Fate { Kept, Lost };

using Edit = std::function<void(RichTextEditor &)>;

// Takes stored Markdown through a real editor widget and back. Each row is loaded into one editor,
// changed by an optional edit, written out as Markdown, and opened in a second editor whose runs
// are compared with those of the first. The helpers below return edits to be run later, so that
// the table can hold them. Their positions count characters of the text as the editor shows it,
// not of the Markdown, and equal ends give a caret without a selection.
void select(RichTextEditor &editor, int from, int to)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// Typing at `position` takes on the formatting of the character before it, as the keyboard does.
Edit typeAt(int position, const char *text)
{
    // The pointer is captured, not the characters, so the text has to outlive the edit; a string
    // literal does.
    return [position, text](RichTextEditor &editor) {
        select(editor, position, position);
        editor.insertPlainText(QString::fromUtf8(text));
    };
}

Edit bold(int from, int to)
{
    return [from, to](RichTextEditor &editor) {
        select(editor, from, to);
        // Toggles rather than sets, so a range that is already bold would lose it.
        RichTextFormatter::toggleTrait(RichTextFormatter::Trait::Bold, editor);
    };
}

Edit italic(int from, int to)
{
    return [from, to](RichTextEditor &editor) {
        select(editor, from, to);
        RichTextFormatter::toggleTrait(RichTextFormatter::Trait::Italic, editor);
    };
}

Edit heading(int level, int at)
{
    return [level, at](RichTextEditor &editor) {
        // A caret anywhere in the line is enough; the heading applies to the whole line.
        select(editor, at, at);
        RichTextFormatter::applyHeading(level, editor);
    };
}

// An empty edit leaves the loaded text alone. The stored text is the Markdown expected after the
// edit, which may differ from the input even without one.
struct RoundTrip {
    const char *name;
    const char *markdown;
    Edit edit;
    const char *stored;
    Fate fate;
};

// Returns what the editor holds after loading, not what was put in, so anything the widget itself
// drops shows up in the comparison.
AttributedText open(RichTextEditor &editor, const std::string &markdown)
{
    editor.setParagraphs(editorParagraphs(MarkdownConverter::attributed(markdown)));
    return editor.attributedText();
}

TEST(NoteRoundTrip, ThroughTheEditor)
{
    // In "an *idea*" the editor shows "an idea", so bold(3, 7) covers "idea" and gives three
    // stars. In "a mid b", bold(1, 6) covers " mid " with both spaces; they are written as &#32;
    // and the letters outside as &#97; and &#98;. A reopened heading holds its marker as text, so
    // applying level 3 to "# Title" must replace the old sign to give "### Title", not add to it.
    const RoundTrip cases[] = {
        {"emphasis", "an *idea* here", {}, "an *idea* here", Fate::Kept},
        {"strong", "a **firm** plan", {}, "a **firm** plan", Fate::Kept},
        {"strong and emphasis", "***both***", {}, "***both***", Fate::Kept},
        {"link", "see [the site](https://example.com/a) now", {},
         "see [the site](https://example.com/a) now", Fate::Kept},
        {"emphasis inside a link", "[**big** news](https://example.com/)", {},
         "[**big** news](https://example.com/)", Fate::Kept},
        {"link without text", "x[](https://example.com/)y", {}, "x[](https://example.com/)y",
         Fate::Kept},
        {"code span loses its backquotes", "run `make test` now", {}, "run make test now",
         Fate::Lost},
        {"literal stars", "2 * 3 * 4 and a*b", {}, "2 * 3 * 4 and a*b", Fate::Kept},
        {"literal underscores", "snake_case_name and _x", {}, "snake_case_name and _x",
         Fate::Kept},
        {"escaped stars stay literal", "\\*not emphasis\\*", {}, "\\*not emphasis\\*",
         Fate::Kept},
        {"strong across a line break", "**a\nb**", {}, "**a**\n**b**", Fate::Kept},
        {"a heading line stays literal", "# Week\nbody", {}, "# Week\nbody", Fate::Kept},
        // Marks beside spaces could not open or close, so the writer spells the neighbours out.
        {"leading and trailing spaces in a strong run", "a mid b", bold(1, 6),
         "&#97;**&#32;mid&#32;**&#98;", Fate::Kept},
        {"typing inside emphasis", "*ab*", typeAt(1, "X"), "*aXb*", Fate::Kept},
        {"toolbar bold", "a word", bold(2, 6), "a **word**", Fate::Kept},
        {"toolbar italic", "a word", italic(2, 6), "a *word*", Fate::Kept},
        {"toolbar bold over emphasis", "an *idea*", bold(3, 7), "an ***idea***", Fate::Kept},
        {"toolbar heading: the marker is kept, the heading look is not", "Title\nbody",
         heading(1, 2), "# Title\nbody", Fate::Lost},
        {"toolbar heading on a reopened heading line keeps one marker", "# Title\nbody",
         heading(1, 4), "# Title\nbody", Fate::Lost},
        {"toolbar heading on a reopened heading line takes the new level", "# Title\nbody",
         heading(3, 0), "### Title\nbody", Fate::Lost},
    };
    // Qt needs its application object before the first widget is made.
    test::qtTestApplication();
    RichTextEditor editor;
    RichTextEditor reopened;
    for (const auto &c : cases) {
        open(editor, c.markdown);
        // Calling an empty std::function would throw.
        if (c.edit) {
            c.edit(editor);
        }
        // Taken after the edit but before the writer runs, as the reference for the reopened text.
        const AttributedText edited = editor.attributedText();
        const std::string stored = MarkdownConverter::markdown(edited);
        EXPECT_EQ(stored, c.stored) << c.name;
        const AttributedText again = open(reopened, stored);
        if (c.fate == Fate::Kept) {
            EXPECT_EQ(again, edited) << c.name;
            // Saving the reopened note changes nothing more.
            EXPECT_EQ(MarkdownConverter::markdown(again), stored) << c.name;
        } else {
            // A loss is asserted as firmly as a match: if the editor learns to keep such
            // formatting, the row fails and has to be moved to Kept.
            EXPECT_NE(again, edited) << c.name;
        }
    }
}

TEST(NoteRoundTrip, WhatIsLostIsOnlyTheMarkup)
{
    test::qtTestApplication();
    RichTextEditor editor;
    const AttributedText code = open(editor, "run `make test` now");
    EXPECT_EQ(code.characters(), "run make test now");
    EXPECT_EQ(MarkdownConverter::markdown(code), "run make test now");

    open(editor, "Title\nbody");
    // The helper only builds the edit; the second call applies it to the editor.
    heading(2, 0)(editor);
    const std::string stored = MarkdownConverter::markdown(editor.attributedText());
    EXPECT_EQ(stored, "## Title\nbody");
    // Reopened, the marker is ordinary text and no paragraph is a heading any more.
    const auto paragraphs = editorParagraphs(MarkdownConverter::attributed(stored));
    // Stops the test here on a wrong count, since the next line indexes the first paragraph.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_FALSE(paragraphs[0].headerLevel);
    EXPECT_EQ(open(editor, stored).characters(), "## Title\nbody");
}

} // namespace
} // namespace sayvelo
