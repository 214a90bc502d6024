// Markdown to runs and back.
#include <PersistenceKit/MarkdownConverter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace sayvelo {

// GoogleTest finds this printer by argument-dependent lookup, which does not search an unnamed
// namespace, so it stands outside the one below. Without it a failed comparison would show the raw
// bytes of a run. The paragraph intent is not printed, so two runs that differ in that field alone
// look the same in a failure message.
void PrintTo(const AttributedRun &run, std::ostream *os)
{
    *os << "{\"" << run.text << "\" intent=" << static_cast<unsigned>(run.inlineIntent)
        << (run.link ? " link=" + *run.link : std::string()) << "}";
}

namespace {

using Intent = InlinePresentationIntent;

// Leaves the fourth field, the paragraph intent, empty. The heading test builds its runs by hand
// because it needs that field set.
AttributedRun run(std::string text, Intent intent = Intent::None,
                  std::optional<std::string> link = std::nullopt)
{
    return AttributedRun{std::move(text), intent, std::move(link), std::nullopt};
}

const Intent em = Intent::Emphasized;
const Intent strong = Intent::StronglyEmphasized;

// `text` as the reader takes it: U+0000 is U+FFFD.
std::string asRead(std::string text)
{
    // The search takes a char, since a "\0" literal would count as an empty C string. The
    // replacement is three bytes long in UTF-8 and holds no zero byte, so searching again from the
    // same position moves on and the loop ends: the three bytes a, 0, b become five.
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
        text.replace(at, 1, "\uFFFD");
    }
    return text;
}

// What reading the written text back must give: code and the other flags lose their markup, a
// run without characters survives only with a link, neighbours that look alike join, and
// U+0000 is U+FFFD.
std::vector<AttributedRun> expectedAfterReload(const std::vector<AttributedRun> &original)
{
    std::vector<AttributedRun> runs = original;
    for (auto &r : runs) {
        r.text = asRead(r.text);
        if (r.link) {
            r.link = asRead(*r.link);
        }
    }
    std::vector<AttributedRun> out;
    for (const auto &r : runs) {
        auto intent = Intent::None;
        // A run with neither characters nor a link leaves no trace in the written text, so it is
        // skipped without touching the result. Its neighbours then meet: emphasised "a", an empty
        // run and emphasised "b" come back as one run "ab".
        if (r.text.empty()) {
            if (r.link) {
                // The flags are dropped because there are no characters to put markers around.
                // Such a run is pushed without trying to join, so two empty links to the same
                // address stay two runs.
                out.push_back(run("", Intent::None, r.link));
            }
            continue;
        }
        // The flags are rebuilt from None, copying just these two, so whatever else a run carries
        // falls away: Emphasized with Strikethrough becomes Emphasized, and Code alone becomes
        // None.
        if (contains(r.inlineIntent, em)) {
            intent = intent | em;
        }
        if (contains(r.inlineIntent, strong)) {
            intent = intent | strong;
        }
        // Runs join when both the reduced flags and the address are equal, so a code run beside a
        // plain one becomes a single plain run. The check for empty text keeps an empty link apart
        // from linked text that follows it with the same address.
        if (!out.empty() && !out.back().text.empty() && out.back().inlineIntent == intent &&
            out.back().link == r.link) {
            out.back().text += r.text;
        } else {
            out.push_back(run(r.text, intent, r.link));
        }
    }
    return out;
}

// One row of the load table. The name becomes part of the GoogleTest test name, so it must be
// unique in the table and consist of letters, digits and underscores.
struct LoadCase {
    const char *name;
    std::string markdown;
    std::vector<AttributedRun> runs;
    /// What saving the loaded runs writes; the input itself when empty.
    std::string saved;
};

class MarkdownLoadAndSave : public testing::TestWithParam<LoadCase> {};

// Checks three steps in turn: the runs that loading gives, the exact text that saving them gives,
// and the runs that this text gives when loaded again.
TEST_P(MarkdownLoadAndSave, LoadsRunsAndSavesBack)
{
    const auto &c = GetParam();
    const auto loaded = MarkdownConverter::attributed(c.markdown);
    EXPECT_EQ(loaded.runs, c.runs);
    const auto saved = MarkdownConverter::markdown(loaded);
    // An empty expectation stands for "the same as the input", which keeps the rows that save
    // unchanged short. The row with empty input fits too, since both strings are then empty.
    EXPECT_EQ(saved, c.saved.empty() ? c.markdown : c.saved);
    // The second load is compared with the reduced form of the first, not with the row's own runs,
    // because saving may lose flags. "run `ls -l` now" loads as three runs with a code run in the
    // middle, is saved without backticks and then loads as one plain run.
    EXPECT_EQ(MarkdownConverter::attributed(saved).runs, expectedAfterReload(loaded.runs));
}

// Inputs with a zero byte are built with an explicit length, because a plain literal would end at
// that byte; the 10 for "*\0*___/___" counts it as one character. When adding such a row, count
// the bytes again. The lambda at the end names each test after its row instead of its index.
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
                 ""},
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
        // CommonMark reads U+0000 as U+FFFD, which is punctuation beside a marker.
        LoadCase{"NulReadsAsTheReplacementCharacter",
                 std::string("a\0b", 3),
                 {run("a\uFFFDb")},
                 "a\uFFFDb"},
        LoadCase{"NulBesideMarkers",
                 std::string("*\0*___/___", 10),
                 {run("\uFFFD", em), run("/", em | strong)},
                 "*\uFFFD**/***"},
        // Not UTF-8, so one plain run; the U+0000 in it still reads as U+FFFD, as the writer
        // writes it.
        LoadCase{"InvalidUtf8WithNul", std::string("\xFF\0", 2), {run("\xFF\uFFFD")}, "\xFF\uFFFD"},
        LoadCase{"Empty", "", {}, ""}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST(MarkdownConverter, WritesRunsAsTheirMarksSay)
{
    AttributedText text;
    // Strong covers the first two runs, so its marker is opened once and stays open while the
    // emphasis of the second opens and closes inside it. The three stars after "both" are
    // therefore one star that ends the emphasis and two that end strong.
    text.runs = {run(" padded ", strong), run("both", strong | em), run("plain")};
    // A marker before a space could not open: the space is written as a reference.
    EXPECT_EQ(MarkdownConverter::markdown(text), "**&#32;padded *both***plain");
    // Compares the whole text object, so the space written as a reference must come back as an
    // ordinary space inside the strong run.
    EXPECT_EQ(MarkdownConverter::attributed(MarkdownConverter::markdown(text)), text);

    AttributedText headers;
    // Both runs stand on one line, as no line break separates them, and a heading mark counts only
    // at the start of a line. The expected text has the two marks of the first run and nothing for
    // the level 4 of the second.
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
    // The star stands between two digits, where it could open or close emphasis, so it is written
    // with a backslash. The stars with a space on both sides in the load table can do neither and
    // stay bare.
    mixed.runs = {run("2*3 "), run("bold", strong)};
    const auto saved = MarkdownConverter::markdown(mixed);
    EXPECT_EQ(saved, "2\\*3 **bold**");
    EXPECT_EQ(MarkdownConverter::attributed(saved), mixed);

    // Markup that begins in one run and ends in the next (a code run reloads as plain text).
    const std::vector<std::vector<AttributedRun>> acrossRuns = {
        {run("mail <"), run("bold", strong), run("@e.com> me")},
        {run("fish &amp"), run(";", Intent::Code), run("chips", em)},
    };
    // In the first row the pieces would join to <**bold**@e.com>, which is a valid e-mail autolink
    // because a star is allowed before the @; the stars would then turn into text. In the second,
    // "&amp" and ";" would join to a reference and lose four characters. The writer must look past
    // the end of a run to prevent both.
    for (const auto &runs : acrossRuns) {
        AttributedText text;
        text.runs = runs;
        const auto written = MarkdownConverter::markdown(text);
        // Characters are compared, not runs, because the code run of the second row comes back
        // without its flag and the run boundaries move.
        EXPECT_EQ(MarkdownConverter::attributed(written).characters(), text.characters())
            << written;
    }
}

TEST(MarkdownConverter, InvalidUtf8LoadsAsOnePlainRun)
{
    // The bytes FF and FE occur nowhere in valid UTF-8. One such byte makes the whole input plain,
    // so the stars around "a" stay characters although they would mean strong in a valid text.
    const std::string broken = "**a** \xff\xfe";
    const auto loaded = MarkdownConverter::attributed(broken);
    // This must be an ASSERT, since the next line reads the first element and would go out of
    // bounds if there were no runs.
    ASSERT_EQ(loaded.runs.size(), 1u);
    EXPECT_EQ(loaded.runs[0], run(broken));
}

TEST(MarkdownConverter, HostileNestingStaysBounded)
{
    // A row of 20000 stars with nothing after the "x" to close it, and below it 5000 links of
    // which none ends. Neither forms any markup, so the characters must come back exactly as they
    // went in.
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
        // The openers are stars and the closers underscores, so no closer ever finds a partner. A
        // reader that searched back through the openers for each closer would take 80000 times
        // 80000, or 6.4 billion, steps.
        openers += "*p ";
        closers += " q_";
        // Each round leaves one open bracket behind and then completes a link. CommonMark forbids
        // links inside links, so a finished link rules out the brackets before it; walking back
        // over them each time would add up to about 3.2 billion steps.
        links += "[a [b](c) ";
    }
    EXPECT_EQ(MarkdownConverter::attributed(openers + closers).characters(), openers + closers);
    const auto loaded = MarkdownConverter::attributed(links);
    // Plain text separates the links, so each gives a run of its own and the count must equal the
    // number of rounds. A run without a link compares unequal to "c", so it needs no check of its
    // own.
    EXPECT_EQ(std::count_if(loaded.runs.begin(), loaded.runs.end(),
                            [](const AttributedRun &r) { return r.link == "c"; }),
              80000);
}

// Emphasis nested as deep as the text is long must neither overflow the stack when the tree is
// walked or destroyed nor lose the text.
TEST(MarkdownConverter, DeepNestingNeitherOverflowsTheStackNorLosesText)
{
    // An even count: the 100000 stars on each side pair off into 50000 nested strong levels and no
    // single star is left over. Nested levels of the same kind collapse into one flag, so the
    // result is strong without emphasis.
    const std::string stars(100000, '*');
    const auto loaded = MarkdownConverter::attributed(stars + "x" + stars);
    EXPECT_EQ(loaded.runs, std::vector<AttributedRun>{run("x", strong)});
    // Saving works from the flags, not from the nesting that was read, so 200001 characters come
    // back as five.
    EXPECT_EQ(MarkdownConverter::markdown(loaded), "**x**");

    // An odd count: 99999 is 49999 pairs and one single underscore, so the text is both strong and
    // emphasised. The brackets around it add the link as one more level outside the nesting.
    const std::string unders(99999, '_');
    const auto odd = MarkdownConverter::attributed("[" + unders + "y" + unders + "](z)");
    EXPECT_EQ(odd.runs, std::vector<AttributedRun>{run("y", strong | em, "z")});
}

// One row of the punctuation table: the character to put just before the closing star, and whether
// the two stars then form emphasis.
struct FlankingCase {
    const char *name;
    std::string beside;
    bool emphasis;
};

class MarkdownPunctuation : public testing::TestWithParam<FlankingCase> {};

// "*c*x": the closing marker sits between c and a letter, so it closes only when c is no
// punctuation or symbol.
TEST_P(MarkdownPunctuation, SymbolsAndPunctuationKeepAClosingMarkerFromClosing)
{
    // With "€" the second star has a symbol before it and a letter after it, so it may not close,
    // and all four characters stay one plain run. With "é" it has a letter on both sides and
    // closes, giving an emphasised "é" and a plain "x". The opening star works in both cases,
    // because the start of the text counts as white space.
    const auto &c = GetParam();
    const auto loaded = MarkdownConverter::attributed("*" + c.beside + "*x");
    const std::vector<AttributedRun> literal{run("*" + c.beside + "*x")};
    const std::vector<AttributedRun> emphasised{run(c.beside, em), run("x")};
    EXPECT_EQ(loaded.runs, c.emphasis ? emphasised : literal);
}

// The rows follow Unicode categories: currency, mathematical and other symbols count like
// punctuation, for ASCII and beyond. "½" and "²" are numbers and the soft hyphen is a format
// character, so these three leave the marker free to close.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownPunctuation,
    testing::Values(FlankingCase{"Euro", "€", false}, FlankingCase{"Dollar", "$", false},
                    FlankingCase{"FullwidthExclamation", "！", false},
                    FlankingCase{"Multiplication", "×", false}, FlankingCase{"Arrow", "→", false},
                    FlankingCase{"Emoji", "😀", false}, FlankingCase{"Period", ".", false},
                    FlankingCase{"Letter", "é", true}, FlankingCase{"VulgarFraction", "½", true},
                    FlankingCase{"Superscript", "²", true},
                    FlankingCase{"SoftHyphen", "\u00AD", true}),
    [](const testing::TestParamInfo<FlankingCase> &info) { return std::string(info.param.name); });

// The star after each currency sign can open but not close, and the star that begins the next
// paragraph has a line break before it, so it cannot close either. Nothing pairs, and the blank
// lines stay inside the single run.
TEST(MarkdownConverter, CommonMarkKeepsCurrencyBesideMarkersLiteral)
{
    const std::string text = "*$*alpha.\n\n*£*bravo.\n\n*€*charlie.";
    EXPECT_EQ(MarkdownConverter::attributed(text).runs, std::vector<AttributedRun>{run(text)});
}

// Saving must keep a link whose text is empty; it reads as a run of no characters.
TEST(MarkdownConverter, LinkWithEmptyTextIsKept)
{
    // The second text ends with a linked "b" followed by an empty link to the same address.
    // Joining the two on load, or skipping the empty run on save, would lose the final brackets
    // and the texts would differ.
    for (const std::string text : {"[](./target.md)", "see [](./a.md) and [b](./a.md)[](./a.md)"}) {
        const auto loaded = MarkdownConverter::attributed(text);
        EXPECT_EQ(MarkdownConverter::markdown(loaded), text);
    }
    EXPECT_EQ(MarkdownConverter::attributed("[](./target.md)").runs,
              std::vector<AttributedRun>{run("", Intent::None, "./target.md")});
}

// One row of the writer table: the runs to save and the exact text they must give. The name
// follows the same rules as in the load table.
struct WriterCase {
    const char *name;
    std::vector<AttributedRun> runs;
    std::string written;
};

class MarkdownWriter : public testing::TestWithParam<WriterCase> {};

// The exact text pins the form of the output, and loading it again proves that this form means the
// same runs. The comparison goes through expectedAfterReload because one row has a code flag,
// which the text does not keep.
TEST_P(MarkdownWriter, WritesWhatReadsBackAsTheSameRuns)
{
    AttributedText text;
    text.runs = GetParam().runs;
    const auto written = MarkdownConverter::markdown(text);
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(MarkdownConverter::attributed(written).runs, expectedAfterReload(text.runs))
        << written;
}

// A marker next to a letter may be unable to open or close, so the writer turns that letter into a
// reference, whose "&" and ";" count as punctuation. In "*a.*&#98;" the star after the period
// could not close before a bare "b"; 98 is "b". In "*&#97;__b__*__c__" the underscores could not
// open right after a bare "a", which is 97. There strong is also closed before the emphasis ends
// and opened again for "c", since markers must nest.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownWriter,
    testing::Values(
        WriterCase{"EmphasisedStar", {run("*", em)}, "*\\**"},
        WriterCase{
            "StrongMarkupCharacters", {run("a_b [c] `d`", strong)}, "**a\\_b \\[c] \\`d\\`**"},
        WriterCase{"NeighboursShareOnePairOfMarkers",
                   {run("a ", em), run("b", em | Intent::Code), run(" c", em)},
                   "*a b c*"},
        WriterCase{"CrossingEmphasis",
                   {run("a", em), run("b", em | strong), run("c", strong)},
                   "*&#97;__b__*__c__"},
        WriterCase{"SpaceInsideTheMarkers",
                   {run("x"), run(" y ", em), run("z")},
                   "&#120;*&#32;y&#32;*&#122;"},
        WriterCase{"PunctuationBeforeALetter", {run("a.", em), run("b")}, "*a.*&#98;"},
        WriterCase{"DestinationWithASpace", {run("a", Intent::None, "b c")}, "[a](<b c>)"},
        WriterCase{"DestinationWithAParenthesis", {run("a", Intent::None, "b)c")}, "[a](<b)c>)"},
        WriterCase{"DestinationWithALineBreakAndAngles",
                   {run("a", Intent::None, "<x\ny>")},
                   "[a](<\\<x&#10;y\\>>)"},
        WriterCase{"BracketInLinkText", {run("a]b", strong, "u")}, "[**a\\]b**](u)"},
        WriterCase{"NulIsWrittenAsTheReaderReadsIt",
                   {run(std::string(1, '\0'), em), run("/", em | strong),
                    run(std::string("x\0", 2), Intent::None, std::string("a\0b", 3))},
                   "*\uFFFD**/***[x\uFFFD](a\uFFFDb)"}),
    [](const testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

// Random runs of awkward characters, flags and addresses: reading back what the writer wrote
// gives the same runs. Seeded, so a failure repeats.
TEST(MarkdownConverter, WrittenRunsReadBackTheSame)
{
    // Built from a count, because a literal "\0" would convert to an empty string.
    const std::string nul(1, '\0');
    const std::string nulInside("a\0b", 3);
    const std::vector<std::string> pieces = {"a",        "b",
                                             "é",        "x y",
                                             " ",        "  ",
                                             "\n",       "\t",
                                             "*",        "**",
                                             "_",        "`",
                                             "``",       "[",
                                             "]",        "(",
                                             ")",        "<",
                                             ">",        "&",
                                             "&amp;",    "&#35;",
                                             ";",        "#",
                                             "\\",       "!",
                                             ".",        ",",
                                             "€",        "½",
                                             "😀",        "1",
                                             "<a@b.io>", "<https://e.com>",
                                             "[x](y)",   "\u00A0",
                                             "→",        nul,
                                             "\uFFFD"};
    // The empty string is an address that is present but empty, which differs from no link at all.
    // The other entries hold characters that could end or change a destination: spaces,
    // parentheses, angle brackets, a backslash, a reference, a line break and a zero byte.
    const std::vector<std::optional<std::string>> links = {
        std::nullopt,  std::nullopt, std::nullopt, "https://e.com/a?b=1&c=2",
        "./target.md", "b c",        "b)c",        "(x",
        "<y>",         "",           "a\\b",       "&amp;",
        "line\nbreak", "x(y)z",      nulInside};
    // The last two entries carry flags that are lost on reading, so a run with Code must join a
    // plain neighbour, and one with Strikethrough an emphasised neighbour.
    const Intent flags[] = {Intent::None, em,           strong,
                            em | strong,  Intent::Code, em | Intent::Strikethrough};
    std::mt19937 random(57);
    const auto pick = [&](std::size_t size) {
        // The bounds are inclusive, so this gives an index from 0 to size - 1. The size must be at
        // least 1, since 0 - 1 wraps round to the largest value. The C++ standard fixes the
        // numbers of mt19937 but not those of the distribution, so a round repeats with the same
        // standard library.
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        AttributedText text;
        const std::size_t runCount = pick(7);
        for (std::size_t r = 0; r < runCount; ++r) {
            std::string characters;
            // The count is drawn once, before the loop, and lies between 0 and 4. Zero gives a run
            // without characters, which tests both the dropped runs and the empty links.
            for (std::size_t p = pick(5); p > 0; --p) {
                characters += pieces[pick(pieces.size())];
            }
            const bool linked = pick(3) == 0;
            text.runs.push_back(run(characters, flags[pick(std::size(flags))],
                                    linked ? links[pick(links.size())] : std::nullopt));
        }
        const auto written = MarkdownConverter::markdown(text);
        const auto reloaded = MarkdownConverter::attributed(written);
        // Stops at the first failing round, and the message gives the round and the written text.
        ASSERT_EQ(reloaded.runs, expectedAfterReload(text.runs))
            << "round " << round << " wrote " << written;
    }
}

// Any bytes at all, UTF-8 or not, loaded, saved and loaded again give the runs of the first
// load: every string of up to two bytes, then seeded random strings of bytes that make and break
// UTF-8 beside markup.
TEST(MarkdownConverter, AnyBytesSaveAndReloadTheSame)
{
    // An ASSERT inside a lambda leaves only the lambda, so the loops below wrap each call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. PrintToString escapes bytes that could not be shown
    // as they are.
    const auto expectStable = [](const std::string &bytes) {
        const auto loaded = MarkdownConverter::attributed(bytes);
        // Reading never gives U+0000, so the runs read back must be these very runs.
        ASSERT_EQ(loaded.characters().find('\0'), std::string::npos)
            << testing::PrintToString(bytes);
        const auto saved = MarkdownConverter::markdown(loaded);
        ASSERT_EQ(MarkdownConverter::attributed(saved).runs, expectedAfterReload(loaded.runs))
            << testing::PrintToString(bytes) << " wrote " << testing::PrintToString(saved);
    };
    // The value -1 stands for "no byte here", so one pair of loops covers the lengths 0, 1 and 2.
    // That makes 257 times 257, or 66049, calls; strings of one byte come up twice, once from each
    // position.
    for (int first = -1; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string bytes;
            for (const int byte : {first, second}) {
                if (byte >= 0) {
                    bytes.push_back(static_cast<char>(byte));
                }
            }
            ASSERT_NO_FATAL_FAILURE(expectStable(bytes));
        }
    }
    constexpr char kBytes[] = "\x00\xFF\xFE\x80\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\xED\xA0"
                              "*_`[]()<>&;#\\! a\n";
    // The length is passed because the first byte is zero and would otherwise end the string at
    // once. It must come from an array, not a pointer, and the 1 taken off is the terminator that
    // the compiler adds.
    const std::string alphabet(kBytes, sizeof kBytes - 1);
    std::mt19937 random(73);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        // The remainder is taken once, so a string has 0 to 8 bytes.
        for (auto n = random() % 9; n > 0; --n) {
            bytes.push_back(alphabet[random() % alphabet.size()]);
        }
        ASSERT_NO_FATAL_FAILURE(expectStable(bytes)) << "round " << round;
    }
}

// Random Markdown made of markup fragments, loaded, saved and loaded again, gives the runs of
// the first load; text that loads with no formatting is saved exactly as it was.
TEST(MarkdownConverter, LoadedTextSavesAndReloadsTheSame)
{
    // clang-format off
    const std::vector<std::string> fragments = {
        "a", "b", " ", "\n", "\t", "*", "**", "***", "_", "__", "`", "[", "]", "(", ")", "](",
        "](x)", "<", ">", "&", "&amp;", "&#32;", ";", "\\", "!", ".", "\"", "€", "é", "[]", "()",
        "<a@b.io>", "<http://e.c>", "[a](b \"t\")", std::string(1, '\0')};
    // clang-format on
    std::mt19937 random(2026);
    for (int round = 0; round < 20000; ++round) {
        std::string markdown;
        for (auto n = random() % 12; n > 0; --n) {
            markdown += fragments[random() % fragments.size()];
        }
        const auto loaded = MarkdownConverter::attributed(markdown);
        const auto saved = MarkdownConverter::markdown(loaded);
        ASSERT_EQ(MarkdownConverter::attributed(saved).runs, expectedAfterReload(loaded.runs))
            << "round " << round << " read " << markdown << " wrote " << saved;
        // True when the reader changed nothing. Input with a reference, a used escape or a zero
        // byte gives other characters and fails the comparison, and empty input gives no run at
        // all, so these skip the exact check and rely on the one above.
        if (loaded.runs == std::vector<AttributedRun>{run(markdown)}) {
            ASSERT_EQ(saved, markdown) << "round " << round;
        }
    }
}

} // namespace
} // namespace sayvelo
