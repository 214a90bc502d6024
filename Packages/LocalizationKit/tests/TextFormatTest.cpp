// Filling placeholders, and texts that must never be filled unsafely.
#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextFormat.hpp>

#include <gmock/gmock.h>

namespace sayvelo {
namespace {

// Runs real texts of the table through the formatter, so a placeholder changed in the table
// without its callers' arguments shows up here as unfilled or wrong text.
TEST(TextFormat, FillsTheTablesFormatTexts)
{
    EXPECT_EQ(formatText(L10n::Onboarding::stepCounter(), {2, 5}), "Step 2 of 5");
    EXPECT_EQ(formatText(L10n::Import::previewBody(), {2, 15, 40}),
              "Will copy 2 folders, 15 notes, and 40 transcriptions into Sayvelo. Your Hushnote "
              "data is left untouched.");
    EXPECT_EQ(formatText(L10n::Account::syncSyncing(), {3}), "Syncing 3 pending\u2026");
    EXPECT_EQ(formatText(L10n::Auth::signedInAs(), {"a@b.c"}), "Signed in as a@b.c");
    EXPECT_EQ(formatText(L10n::Settings::dictionaryBudget(), {std::int64_t{-1}}),
              "-1 of ~800 characters used");
}

// The argument lists only refer to arrays that live as long as the `cases` array they are written
// in; a FormatCase copied out of it must not outlive it.
struct FormatCase {
    const char *label;
    std::string_view format;
    std::initializer_list<FormatArgument> arguments;
    std::string_view expected;
};

// Two kinds of fallback appear here. A text that does not parse comes back whole, as "%1$d %d"
// does, while in a valid text only the placeholder without a fitting argument stays: "Signed in as
// %@" with the integer 5 is unchanged, and "%d of %d" with {1} still fills its first.
TEST(TextFormat, PlaceholderGrammar)
{
    const FormatCase cases[] = {
        {"positional reorder", "%2$d von %1$d", {1, 2}, "2 von 1"},
        {"positional used twice", "%1$@ and %1$@", {"x"}, "x and x"},
        {"long integer", "%ld left", {7L}, "7 left"},
        {"percent sign", "100%% of %d", {3}, "100% of 3"},
        {"argument holds a placeholder", "%@ %d", {"%d%n", 4}, "%d%n 4"},
        {"missing argument stays", "%d of %d", {1}, "1 of %d"},
        {"wrong kind stays", "Signed in as %@", {5}, "Signed in as %@"},
        {"printf conversions are not placeholders", "%s%s%n", {"a", "b"}, "%s%s%n"},
        {"lone percent at end", "50 %", {}, "50 %"},
        {"position zero", "%0$d", {1}, "%0$d"},
        {"position too large", "%100$d", {1}, "%100$d"},
        {"truncated positional", "%1$", {1}, "%1$"},
        {"mixed numbered and unnumbered", "%1$d %d", {1, 2}, "%1$d %d"},
        {"width is not supported", "%5d", {1}, "%5d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(formatText(c.format, c.arguments), c.expected);
    }
}

} // namespace
} // namespace sayvelo
