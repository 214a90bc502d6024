// Markdown to runs and back.
#include <PersistenceKit/MarkdownConverter.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace sayvelo {

void PrintTo(const AttributedRun &run, std::ostream *os)
{
    *os << "{\"" << run.text << "\" intent=" << static_cast<unsigned>(run.inlineIntent)
        << (run.link ? " link=" + *run.link : std::string()) << "}";
}

namespace {

using Intent = InlinePresentationIntent;

AttributedRun run(std::string text, Intent intent = Intent::None,
                  std::optional<std::string> link = std::nullopt)
{
    return AttributedRun{std::move(text), intent, std::move(link), std::nullopt};
}

struct LoadCase {
    const char *name;
    std::string markdown;
    std::vector<AttributedRun> runs;
    /// What saving the loaded runs writes; the input itself when empty.
    std::string saved;
};

class MarkdownLoadAndSave : public testing::TestWithParam<LoadCase> {};

TEST_P(MarkdownLoadAndSave, LoadsRunsAndSavesBack)
{
    const auto &c = GetParam();
    const auto loaded = MarkdownConverter::attributed(c.markdown);
    EXPECT_EQ(loaded.runs, c.runs);
    EXPECT_EQ(MarkdownConverter::markdown(loaded), c.saved.empty() ? c.markdown : c.saved);
}

const Intent em = Intent::Emphasized;
const Intent strong = Intent::StronglyEmphasized;

INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownLoadAndSave,
    testing::Values(
        LoadCase{"StrongPlainEmphasis",
                 "**bold** and *it*",
                 {run("bold", strong), run(" and "), run("it", em)},
                 ""},
        LoadCase{"UnderscoresBecomeAsterisks",
                 "__b__ _i_",
                 {run("b", strong), run(" "), run("i", em)},
                 "**b** *i*"},
        LoadCase{"IntrawordUnderscoresStayPlain",
                 "snake_case_name and 2 * 3",
                 {run("snake_case_name and 2 * 3")},
                 ""},
        LoadCase{"LoneStarsStayPlain", "a * b ** c", {run("a * b ** c")}, ""},
        LoadCase{"NestedEmphasisInStrong",
                 "**a *b* c**",
                 {run("a ", strong), run("b", strong | em), run(" c", strong)},
                 "**a *****b***** c**"},
        LoadCase{"TripleStars", "***both***", {run("both", strong | em)}, ""},
        LoadCase{"Link",
                 "see [site](https://example.com/a?b=1)",
                 {run("see "), run("site", Intent::None, "https://example.com/a?b=1")},
                 ""},
        LoadCase{"StrongLink", "[**x**](https://e.com)", {run("x", strong, "https://e.com")}, ""},
        LoadCase{"Autolink",
                 "<https://e.com/x>",
                 {run("https://e.com/x", Intent::None, "https://e.com/x")},
                 "[https://e.com/x](https://e.com/x)"},
        LoadCase{"EmailAutolink",
                 "<me@example.com>",
                 {run("me@example.com", Intent::None, "mailto:me@example.com")},
                 "[me@example.com](mailto:me@example.com)"},
        LoadCase{"CodeSpanLosesBackticks",
                 "run `ls -l` now",
                 {run("run "), run("ls -l", Intent::Code), run(" now")},
                 "run ls -l now"},
        LoadCase{"UnclosedBackticksStayLiteral", "a ``b` c", {run("a ``b` c")}, ""},
        LoadCase{"EscapesAreKeptWhenNeeded",
                 "\\*not emphasis\\* and \\_x\\_",
                 {run("*not emphasis* and _x_")},
                 ""},
        LoadCase{"EntitiesDecode",
                 "fish &amp; chips &#35;1 &copy; &bogus;",
                 {run("fish & chips #1 © &bogus;")},
                 "fish & chips #1 © &bogus;"},
        LoadCase{"HeaderAndListStayLiteral",
                 "# Title\n- item\n> quote",
                 {run("# Title\n- item\n> quote")},
                 ""},
        LoadCase{"WhiteSpaceAtBothEndsAndCrlf",
                 "  two  spaces\r\n\r\n\tnext line  ",
                 {run("  two  spaces\r\n\r\n\tnext line  ")},
                 ""},
        LoadCase{"BracketsWithoutLinkStayLiteral",
                 "[not a link] and [x](",
                 {run("[not a link] and [x](")},
                 ""},
        LoadCase{"WindowsPathKeepsBackslashes", "C:\\Users\\me", {run("C:\\Users\\me")}, ""},
        LoadCase{"Empty", "", {}, ""}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST(MarkdownConverter, WritesRunsAsTheirMarksSay)
{
    AttributedText text;
    text.runs = {run(" padded ", strong), run("both", strong | em), run("plain")};
    EXPECT_EQ(MarkdownConverter::markdown(text), "** padded *****both***plain");

    AttributedText headers;
    headers.runs = {AttributedRun{"Two", Intent::None, std::nullopt, PresentationIntent{2}},
                    AttributedRun{"Four", Intent::None, std::nullopt, PresentationIntent{4}}};
    EXPECT_EQ(MarkdownConverter::markdown(headers), "## TwoFour");
    EXPECT_EQ(MarkdownConverter::markdown(AttributedText{}), "");
}

TEST(MarkdownConverter, LiteralMarkupInUnformattedRunsSurvivesTheNextLoad)
{
    // A user typed these characters into the editor; they must not turn into formatting.
    for (const std::string typed : {"*starred*", "_under_", "`tick`", "[a](b)", "back\\slash*x*",
                                    "&amp;", "<https://e.com>", "</1~!@a.b>", "<9@x.io>"}) {
        AttributedText text;
        text.runs = {run(typed)};
        const auto saved = MarkdownConverter::markdown(text);
        EXPECT_EQ(MarkdownConverter::attributed(saved), text) << typed << " saved as " << saved;
    }
    AttributedText mixed;
    mixed.runs = {run("2*3 "), run("bold", strong)};
    const auto saved = MarkdownConverter::markdown(mixed);
    EXPECT_EQ(saved, "2\\*3 **bold**");
    EXPECT_EQ(MarkdownConverter::attributed(saved), mixed);

    // Markup that begins in one run and ends in the next (a code run reloads as plain text).
    const std::vector<std::vector<AttributedRun>> acrossRuns = {
        {run("mail <"), run("bold", strong), run("@e.com> me")},
        {run("fish &amp"), run(";", Intent::Code), run("chips", em)},
    };
    for (const auto &runs : acrossRuns) {
        AttributedText text;
        text.runs = runs;
        const auto written = MarkdownConverter::markdown(text);
        EXPECT_EQ(MarkdownConverter::attributed(written).characters(), text.characters())
            << written;
    }
}

TEST(MarkdownConverter, InvalidUtf8LoadsAsOnePlainRun)
{
    const std::string broken = "**a** \xff\xfe";
    const auto loaded = MarkdownConverter::attributed(broken);
    ASSERT_EQ(loaded.runs.size(), 1u);
    EXPECT_EQ(loaded.runs[0], run(broken));
}

TEST(MarkdownConverter, HostileNestingStaysBounded)
{
    std::string deep(20000, '*');
    deep += "x";
    std::string brackets;
    for (int i = 0; i < 5000; ++i) {
        brackets += "[a](";
    }
    EXPECT_EQ(MarkdownConverter::attributed(deep).characters(), deep);
    EXPECT_EQ(MarkdownConverter::attributed(brackets).characters(), brackets);

    // Many closers that find no opener, and many links after many open brackets: both must
    // stay linear, or a long pasted text hangs the editor.
    std::string openers;
    std::string closers;
    std::string links;
    for (int i = 0; i < 80000; ++i) {
        openers += "*p ";
        closers += " q_";
        links += "[a [b](c) ";
    }
    EXPECT_EQ(MarkdownConverter::attributed(openers + closers).characters(), openers + closers);
    const auto loaded = MarkdownConverter::attributed(links);
    EXPECT_EQ(std::count_if(loaded.runs.begin(), loaded.runs.end(),
                            [](const AttributedRun &r) { return r.link == "c"; }),
              80000);
}

} // namespace
} // namespace sayvelo
