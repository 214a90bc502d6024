// The rich-text view's change reports and the toolbar's formatting commands.
#include "WindowTestSupport.hpp"

#include <Notes/RichTextEditor.hpp>

#include <QFontInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Intent = InlinePresentationIntent;
using RichTextFormatter::Trait;

// The run carries no intent and leaves both optional members empty, so an intent read back later
// was put there by the editor or the formatter.
AttributedRun plain(std::string text)
{
    return AttributedRun{std::move(text), Intent::None, std::nullopt, std::nullopt};
}

EditorParagraph line(std::string text)
{
    return EditorParagraph{{plain(std::move(text))}, std::nullopt};
}

// Each test gets its own editor and a spy that counts its textEdited signals. Text goes in through
// load or setParagraphs, a selection is set, and the result is read back both as attributed runs
// and as drawn fonts.
class RichTextEditorTest : public ::testing::Test {
protected:
    void load(const std::string &text)
    {
        editor.setParagraphs({line(text)});
    }
    void select(int from, int to)
    {
        // textCursor returns a copy, so the new selection takes effect only once setTextCursor
        // hands it back.
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(from);
        // The first setPosition moved anchor and position together; this one leaves the anchor at
        // from. With from equal to to, the selection is empty and marks just an insertion point.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
    QFont fontAt(int position)
    {
        QTextCursor cursor(editor.document());
        // charFormat describes the character before the cursor, so reading the character at
        // position needs the cursor one further.
        cursor.setPosition(position + 1);
        return cursor.charFormat().font();
    }

    // First, so the widgets below have their application.
    QApplication &app = test::qtTestApplication();
    RichTextEditor editor;
    // Declared after the editor because it connects to it on construction.
    QSignalSpy edits{&editor, &RichTextEditor::textEdited};
};

TEST_F(RichTextEditorTest, LoadingIsNoEditButTypingIs)
{
    load("hello");
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(editor.toPlainText(), "hello");
    select(5, 5);
    editor.insertPlainText(" world");
    EXPECT_GT(edits.count(), 0);
    EXPECT_EQ(editor.attributedText().characters(), "hello world");
}

TEST_F(RichTextEditorTest, TraitsAddIntentsOnlyToASelection)
{
    load("one two");
    // A bare insertion point inside "one": the toggle must neither report an edit nor split the
    // single run.
    select(2, 2);
    RichTextFormatter::toggleTrait(Trait::Bold, editor);
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(editor.attributedText().runs.size(), 1u);

    select(4, 7);
    RichTextFormatter::toggleTrait(Trait::Bold, editor);
    // The second toggle hits text that is already bold and must leave it bold. Were the intent
    // removed again, the text would not read back as two runs.
    RichTextFormatter::toggleTrait(Trait::Bold, editor);
    EXPECT_GT(edits.count(), 0);
    const auto runs = editor.attributedText().runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].text, "two");
    EXPECT_EQ(runs[1].inlineIntent, Intent::StronglyEmphasized);
    EXPECT_TRUE(fontAt(5).bold());

    // Positions 0 to 5 cover "one " and the "t" of the bold "two", which gives three runs: "one "
    // italic, "t" with both intents, "wo" still bold.
    select(0, 5);
    RichTextFormatter::toggleTrait(Trait::Italic, editor);
    const auto mixed = editor.attributedText().runs;
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].inlineIntent, Intent::Emphasized);
    EXPECT_EQ(mixed[1].text, "t");
    EXPECT_EQ(mixed[1].inlineIntent, Intent::Emphasized | Intent::StronglyEmphasized);
    EXPECT_TRUE(fontAt(4).italic());
}

TEST_F(RichTextEditorTest, HeadingsFormatWholeParagraphsAtTheirSize)
{
    const struct {
        int level;
        // Level 7 is drawn at the 17 pixels of level 3, yet its stored level must stay 7.
        int size;
    } cases[] = {{1, 24}, {2, 20}, {3, 17}, {7, 17}};
    for (const auto &c : cases) {
        editor.setParagraphs({line("first"), line("second line")});
        // The spy keeps counting across cases; without the reset, edits from level 1 would satisfy
        // the check for the later levels.
        edits.clear();
        // An empty selection takes the paragraph of the insertion point.
        select(8, 8);
        RichTextFormatter::applyHeading(c.level, editor);
        EXPECT_GT(edits.count(), 0) << c.level;
        const auto paragraphs = editor.paragraphs();
        EXPECT_FALSE(paragraphs[0].headerLevel) << c.level;
        EXPECT_EQ(paragraphs[1].headerLevel, c.level) << c.level;
        // "first" fills positions 0 to 4 and its paragraph break 5, so 10 lies in the second
        // paragraph, away from the insertion point at 8.
        const QFont font = fontAt(10);
        EXPECT_EQ(font.pixelSize(), c.size) << c.level;
        EXPECT_TRUE(font.bold()) << c.level;
        EXPECT_EQ(fontAt(0).pixelSize(), 14) << c.level;
    }
    // A selection across paragraphs makes both headings.
    editor.setParagraphs({line("a"), line("b"), line("c")});
    // The letters sit at 0, 2 and 4 with breaks between them, so the selection ends right after
    // "b" and "c" stays out.
    select(0, 3);
    RichTextFormatter::applyHeading(2, editor);
    const auto paragraphs = editor.paragraphs();
    EXPECT_EQ(paragraphs[0].headerLevel, 2);
    EXPECT_EQ(paragraphs[1].headerLevel, 2);
    EXPECT_FALSE(paragraphs[2].headerLevel);
}

TEST_F(RichTextEditorTest, FontsWithoutIntentsAndPastedFormattingCarryNothing)
{
    load("plain");
    select(0, 5);
    QTextCharFormat boldFont;
    boldFont.setFontWeight(QFont::Bold);
    // Only the font weight changes here. The run must still read back without an intent, so
    // intents cannot be derived from how the text looks.
    editor.mergeCurrentCharFormat(boldFont);
    EXPECT_EQ(editor.attributedText().runs.front().inlineIntent, Intent::None);

    load("plain");
    QMimeData pasted;
    pasted.setHtml("<b>loud</b>");
    pasted.setText("loud");
    select(5, 5);
    // The data offers both HTML and plain text; the characters must arrive without the bold of the
    // HTML.
    editor.insertFromMimeDataForTesting(&pasted);
    EXPECT_EQ(editor.attributedText().characters(), "plainloud");
    EXPECT_FALSE(fontAt(6).bold());
}

TEST_F(RichTextEditorTest, ALinkWithoutTextIsKeptButTypedZeroWidthSpacesAreText)
{
    editor.setParagraphs(
        {EditorParagraph{{plain("a"), {"", Intent::None, "https://e.example/", {}}, plain("b")}, {}}});
    const auto runs = editor.attributedText().runs;
    ASSERT_EQ(runs.size(), 3u);
    // The empty run must survive the round trip as a run of its own, with its link, between "a"
    // and "b".
    EXPECT_EQ(runs[1], (AttributedRun{"", Intent::None, "https://e.example/", {}}));

    load("x");
    select(1, 1);
    // A zero-width space that was typed has to come back as a character, not be dropped as if it
    // were invisible filler.
    editor.insertPlainText(QString(QChar(0x200B)));
    EXPECT_EQ(editor.attributedText().characters(), "x\u200B");
}

} // namespace
} // namespace sayvelo
