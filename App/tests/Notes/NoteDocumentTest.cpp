// The editor's paragraphs to attributed text for the Markdown writer, and back.
#include <Notes/NoteDocument.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Intent = InlinePresentationIntent;

// Checks both directions of the conversion between editor paragraphs and attributed runs, and the
// point size of each heading level. The two helpers build runs that differ only in whether a
// heading level is set, so comparing whole runs covers text, intent, link and level at once. The
// directions are not exact inverses: joining paragraphs writes a heading level into a run, while
// splitting text drops it.
AttributedRun run(std::string text, Intent intent = Intent::None,
                  std::optional<std::string> link = std::nullopt)
{
    return AttributedRun{std::move(text), intent, std::move(link), std::nullopt};
}

AttributedRun heading(std::string text, int level, Intent intent = Intent::None)
{
    return AttributedRun{std::move(text), intent, std::nullopt, PresentationIntent{level}};
}

// In a paragraph literal the runs come first and the heading level second; {} there means an
// ordinary line.
struct DocumentCase {
    const char *name;
    std::vector<EditorParagraph> paragraphs;
    std::vector<AttributedRun> expected;
};

TEST(NoteDocument, ParagraphsBecomeCoalescedRuns)
{
    // Line breaks stand between paragraphs, so "one", "two" and an empty paragraph give
    // "one\ntwo\n". A break joins a plain neighbour but gets a run of its own between an
    // emphasized run and a link. After a heading line of one run it stays in the heading run
    // ("Title\n"); after several runs it joins the last, as in " title\nbody".
    const DocumentCase cases[] = {
        {"neighbours with equal intents merge",
         {{{run("a", Intent::StronglyEmphasized), run("b", Intent::StronglyEmphasized), run("c")},
           {}}},
         {run("ab", Intent::StronglyEmphasized), run("c")}},
        {"plain lines share one run",
         {{{run("one")}, {}}, {{run("two")}, {}}, {{}, {}}},
         {run("one\ntwo\n")}},
        {"a line break never enters emphasis or a link text",
         {{{run("a", Intent::Emphasized)}, {}},
          {{run("b", Intent::None, "https://b.example/")}, {}},
          {{run("c")}, {}}},
         {run("a", Intent::Emphasized), run("\n"), run("b", Intent::None, "https://b.example/"),
          run("\nc")}},
        {"a link without text is kept",
         {{{run("x"), run("", Intent::None, "https://e.example/"), run("y")}, {}}},
         {run("x"), run("", Intent::None, "https://e.example/"), run("y")}},
        {"empty runs without a link go",
         {{{run(""), run("x"), run("", Intent::StronglyEmphasized)}, {}}},
         {run("x")}},
        {"a heading marks only its line's first run",
         {{{run("Big", Intent::StronglyEmphasized), run(" title")}, 2}, {{run("body")}, {}}},
         {heading("Big", 2, Intent::StronglyEmphasized), run(" title\nbody")}},
        {"a heading line of one run keeps its line break",
         {{{run("Title")}, 1}, {{run("body")}, {}}},
         {heading("Title\n", 1), run("body")}},
        {"a heading's old marker makes way for its level",
         {{{run("# Title")}, 2}, {{run("## body")}, {}}},
         {heading("Title\n", 2), run("## body")}},
        {"only a plain marker of one to six signs goes",
         {{{run("#hashtag")}, 1},
          {{run("x")}, {}},
          {{run("####### seven")}, 1},
          {{run("y")}, {}},
          {{run("# z", Intent::Emphasized)}, 3}},
         {heading("#hashtag\n", 1), run("x\n"), heading("####### seven\n", 1), run("y\n"),
          heading("# z", 3, Intent::Emphasized)}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(documentText(c.paragraphs).runs, c.expected) << c.name;
    }
}

TEST(NoteDocument, AttributedTextSplitsIntoParagraphs)
{
    // The break inside the strong run ends "a". The first of the next two ends "b", the second
    // ends an empty paragraph, and the rest shares the fourth, where "h" comes back without its
    // level.
    const AttributedText text{{run("a\nb", Intent::StronglyEmphasized), run("\n\n"),
                               run("", Intent::None, "https://e.example/"),
                               heading("h", 1)}};
    const std::vector<EditorParagraph> expected = {
        {{run("a", Intent::StronglyEmphasized)}, {}},
        {{run("b", Intent::StronglyEmphasized)}, {}},
        {{}, {}},
        {{run("", Intent::None, "https://e.example/"), run("h")}, {}},
    };
    EXPECT_EQ(editorParagraphs(text), expected);
    // Empty text still gives one empty paragraph, not an empty list.
    EXPECT_EQ(editorParagraphs(AttributedText{}), std::vector<EditorParagraph>(1));
}

TEST(NoteDocument, HeadingSizes)
{
    // Level 3, deeper levels and 0 share the size 17.
    const std::pair<int, int> cases[] = {{1, 24}, {2, 20}, {3, 17}, {4, 17}, {0, 17}};
    for (const auto &[level, size] : cases) {
        EXPECT_EQ(headingPointSize(level), size) << level;
    }
}

} // namespace
} // namespace sayvelo
