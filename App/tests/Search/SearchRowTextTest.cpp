// Result and history row texts: grapheme cuts, locale dates and relative times.
#include "SearchTestDoubles.hpp"

#include <Core/UnicodeText.hpp>
#include <Search/SearchRowText.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace sayvelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Checks the texts that rows show for notes, dictations and history entries, along with the
// Unicode helpers for cutting and trimming. Locale, time zone and the current time are passed in
// as fixed values, so the results do not depend on the machine's settings or on when the test
// runs.
const LocaleSettings kEnglishUTC{"en_US", "UTC"};
// Thursday 5 March 2026, 12:00 UTC.
const Instant kNow = sys_days{year{2026} / March / 5} + 12h;

std::string repeated(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Newer ICU puts a narrow no-break space before the AM/PM marker.
std::string withPlainSpaces(std::string text)
{
    const std::string narrow = "\u202F";
    // Each pass replaces one narrow space, three bytes in UTF-8, with a one-byte plain space. The
    // search can start from the beginning again because the replacement never matches.
    for (auto at = text.find(narrow); at != std::string::npos; at = text.find(narrow)) {
        text.replace(at, narrow.size(), " ");
    }
    return text;
}

TEST(SearchRowText, CutsCountUserPerceivedCharacters)
{
    // A family emoji is seven code points and one character; "é" is e plus a combining accent.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const std::string accented = "e\u0301";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // In the first row 139 letters and one family make exactly 140 characters, so "tail" is cut
    // and the emoji stays whole. In the fifth, 79 letters and one family fill the limit of 80 and
    // the second family goes. Text at or below the limit comes back unchanged.
    const Case cases[] = {
        {repeated("a", 139) + family + "tail", 140, repeated("a", 139) + family},
        {repeated(accented, 200), 140, repeated(accented, 140)},
        {repeated("b", 140), 140, repeated("b", 140)},
        {"short", 140, "short"},
        {repeated("c", 79) + family + family, 80, repeated("c", 79) + family},
        {"", 80, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(unicode::graphemePrefix(c.text, c.limit), c.expected);
    }
    // Note subtitles are cut at 140 characters and dictation titles at 80. Both checks pick their
    // row by index, so a row inserted further up in the table would shift them.
    EXPECT_EQ(SearchRowText::noteSubtitle(test::note("n", "t", cases[0].text)), cases[0].expected);
    EXPECT_EQ(SearchRowText::dictationTitle(test::dictation("d", cases[4].text)),
              cases[4].expected);
}

TEST(SearchRowText, TrimsUnicodeWhiteSpaceAndLineBreaksOnly)
{
    // The no-break, em and ideographic spaces at the ends go too, while the space between the
    // words stays.
    EXPECT_EQ(unicode::trimmed(" \t\n\u00A0\u2003hello world\r\n\u3000"), "hello world");
    EXPECT_EQ(unicode::trimmed(" \n "), "");
    EXPECT_EQ(unicode::trimmed("x"), "x");
}

TEST(SearchRowText, DictationDateShowsMonthDayYearHourAndMinute)
{
    const auto record = test::dictation("d", "text", sys_days{year{2026} / March / 5} + 15h + 7min);
    EXPECT_EQ(withPlainSpaces(SearchRowText::dictationSubtitle(record, kEnglishUTC)),
              "Mar 5, 2026, 3:07 PM");
    // Berlin is one hour ahead of UTC on this date, so 15:07 becomes 16:07. The 24-hour format has
    // no AM/PM marker, so the spaces need no adjusting.
    EXPECT_EQ(SearchRowText::dictationSubtitle(record, {"de_DE", "Europe/Berlin"}),
              "5. März 2026, 16:07");
}

TEST(SearchRowText, HistoryDetailNamesTheDistanceAndTheEngine)
{
    struct Case {
        Instant when;
        const char *expected;
    };
    // Past and future both count. 26 hours back reads as "yesterday" and not as hours, 50 hours
    // back as two full days, and a difference of zero as "now".
    const Case cases[] = {
        {kNow - 26h, "yesterday"},
        {kNow - 3h, "3 hours ago"},
        {kNow + 5min, "in 5 minutes"},
        {kNow - 50h, "2 days ago"},
        {kNow + 24h, "tomorrow"},
        {kNow - 10s, "10 seconds ago"},
        {kNow, "now"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        auto record = test::dictation("d", "text", c.when);
        record.backend = "openai";
        EXPECT_EQ(SearchRowText::historyDetail(record, kNow, kEnglishUTC),
                  std::string(c.expected) + " \u00B7 openai");
    }
    auto record = test::dictation("d", "text", kNow - 3h);
    // An entry without an engine name keeps the separator and the space after it.
    record.backend = "";
    EXPECT_EQ(SearchRowText::historyDetail(record, kNow, kEnglishUTC), "3 hours ago \u00B7 ");
}

} // namespace
} // namespace sayvelo
