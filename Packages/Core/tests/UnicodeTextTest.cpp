// User-text rules: grapheme counts and cuts, White_Space trimming, case, equivalence, splits.
#include <Core/UnicodeText.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

// Checks the text functions against Unicode's rules rather than bytes or code points. Most tests
// walk a table of cases, and SCOPED_TRACE names the failing one. The two constants are each a
// single user-perceived character made of several code points, so a function that counted code
// points would split them.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
const std::string kAccented = "e\u0301";

TEST(UnicodeText, CountsAndCutsUserPerceivedCharacters)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t count;
        std::size_t cutAt;
        std::string prefix;
    };
    // The family is four emoji held together by three joiners, so with "ab" it counts 3. Four
    // regional indicators pair up into 2 flags. In the last case the stray FF counts as one and
    // the truncated E2 80 as one, which gives 4 with a and b; its literal is split because \xFF
    // would otherwise take the following b as another hex digit.
    const Case cases[] = {
        {"empty", "", 0, 3, ""},
        {"zero-width cut", "abc", 3, 0, ""},
        {"shorter than the cut", "ab", 2, 5, "ab"},
        {"family emoji is one", kFamily + "ab", 3, 1, kFamily},
        {"combining accent stays", kAccented + kAccented + kAccented, 3, 2, kAccented + kAccented},
        {"flags are pairs", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, 1,
         "\U0001F1E9\U0001F1EA"},
        {"CR LF is one", "a\r\nb", 3, 2, "a\r\n"},
        {"ill-formed bytes kept",
         "a\xFF"
         "b\xE2\x80",
         4, 2, "a\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count);
        // A cut past the end returns the whole text: "ab" cut at 5 stays "ab".
        EXPECT_EQ(unicode::graphemePrefix(c.text, c.cutAt), c.prefix);
    }
}

TEST(UnicodeText, TrimsAndDetectsWhiteSpaceOnly)
{
    struct Case {
        const char *name;
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII and wide spaces", " \t\n\u00A0\u2003hello world\r\n\u3000", "hello world"},
        {"NEL, separators, VT, FF", "\u0085\u2028x y\u2029\u000B\u000C", "x y"},
        {"ogham and math spaces", "\u1680\u205F\u202F", ""},
        {"zero-width space is no white space", "\u200Bx\u200B", "\u200Bx\u200B"},
        {"ill-formed bytes kept", " \xFF ", "\xFF"},
        {"inner white space kept", "a \n b", "a \n b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unicode::trimmed(c.text), c.trimmed);
        // Blank means that trimming leaves nothing, so the empty text is blank while a lone
        // zero-width space would not be.
        EXPECT_EQ(unicode::isBlank(c.text), c.trimmed.empty());
    }
}

TEST(UnicodeText, LowerCasesByFullRulesWithoutLocale)
{
    EXPECT_EQ(unicode::lowercased("User-ABC-42"), "user-abc-42");
    EXPECT_EQ(unicode::lowercased("\u00C0\u00C9\u00CE"), "\u00E0\u00E9\u00EE");
    // Final sigma, and the dotted capital I the Turkish rules alone would map to a plain "i".
    EXPECT_EQ(unicode::lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    // One code point becomes two here, and two bytes become three, so the result can be longer
    // than the input.
    EXPECT_EQ(unicode::lowercased("\u0130"), "i\u0307");
}

TEST(UnicodeText, EqualityIsCanonicalNotCompatible)
{
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // In the first case the bytes differ, one code point against two, yet the texts must count as
    // equal; comparing the strings directly would fail it.
    const Case cases[] = {
        {"\u00E9", kAccented, true},
        {"\u212B", "\u00C5", true}, // the Angstrom sign is a capital A with ring
        {"same", "same", true},
        {"e", "\u00E9", false},
        {"\uFB01", "fi", false}, // a ligature is only compatible
        {"a", "A", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(unicode::canonicallyEqual(c.a, c.b), c.equal);
    }
}

TEST(UnicodeText, SplitsAtLoneSpacesAndAtWordBoundaries)
{
    // Leading, doubled and trailing spaces yield no empty pieces, and the no-break space does not
    // split. The space before U+0301 forms one character with that accent, so it is not a lone
    // space and stays inside the last piece.
    EXPECT_EQ(unicode::splitAtSpaces("  one  two\u00A0three a \u0301b "),
              (std::vector<std::string>{"one", "two\u00A0three", "a \u0301b"}));
    EXPECT_TRUE(unicode::splitAtSpaces("   ").empty());
    // Punctuation and spaces are dropped, but the apostrophe between letters keeps "It's" whole.
    EXPECT_EQ(unicode::words("Hello, world! It's 42."),
              (std::vector<std::string>{"Hello", "world", "It's", "42"}));
}

} // namespace
} // namespace sayvelo
