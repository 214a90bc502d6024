// Tests of the stored and internet date text forms.
#include <PersistenceKit/DateCodec.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace sayvelo {
namespace {

using namespace std::chrono;

// Builds a UTC instant by adding each field as a duration to the midnight of the given day. Only
// the sum counts, so an hour of 24 would simply roll into the next day; expected values therefore
// have to be written as real clock times.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    return Instant{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                   milliseconds{ms}};
}

TEST(DateCodec, FormatsUtcWithMillisecondsAndDropsFinerParts)
{
    // 7 ms plus 999 µs is 7.999 ms, which must print as .007. Rounding to nearest would print
    // .008.
    EXPECT_EQ(DateCodec::format(at(2026, 1, 5, 9, 30, 0, 7) + microseconds{999}),
              "2026-01-05 09:30:00.007");
    // Before 1970 the fraction still rounds down, not toward zero.
    EXPECT_EQ(DateCodec::format(at(1969, 12, 31, 23, 59, 59, 999) + microseconds{500}),
              "1969-12-31 23:59:59.999");
    // Truncation has to agree with format(), so that a value cut this way equals the one read back
    // from its stored text.
    EXPECT_EQ(DateCodec::truncatedToMilliseconds(at(2026, 1, 5, 9, 30, 0, 7) + microseconds{999}),
              at(2026, 1, 5, 9, 30, 0, 7));
}

// One row of the table below: a text and the instant it must read as, with nullopt meaning that
// parse() has to refuse it.
struct ParseCase {
    const char *text;
    std::optional<Instant> expected;
};

class DateCodecParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DateCodecParse, ReadsSqliteDateForms)
{
    EXPECT_EQ(DateCodec::parse(GetParam().text), GetParam().expected) << GetParam().text;
}

// An offset is subtracted to reach UTC: 09:30+02:00 becomes 07:30, and 23:30-01:00 becomes 00:30
// on the next day. Fractions are read as decimals and cut at three digits, so .5 is 500 ms and
// .123999 is 123 ms. 29 February passes in 2024 but not in 2026, and a bare trailing dot, a
// trailing space or one-digit months are refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, DateCodecParse,
    testing::Values(ParseCase{"2026-01-05 09:30:00.123", at(2026, 1, 5, 9, 30, 0, 123)},
                    ParseCase{"2026-01-05T09:30:00.123", at(2026, 1, 5, 9, 30, 0, 123)},
                    ParseCase{"2026-01-05", at(2026, 1, 5, 0, 0, 0)},
                    ParseCase{"2026-01-05 09:30", at(2026, 1, 5, 9, 30, 0)},
                    ParseCase{"2026-01-05 09:30:07", at(2026, 1, 5, 9, 30, 7)},
                    ParseCase{"2026-01-05 09:30:07.5", at(2026, 1, 5, 9, 30, 7, 500)},
                    ParseCase{"2026-01-05 09:30:07.123999", at(2026, 1, 5, 9, 30, 7, 123)},
                    ParseCase{"2026-01-05 09:30:00Z", at(2026, 1, 5, 9, 30, 0)},
                    ParseCase{"2026-01-05 09:30:00+02:00", at(2026, 1, 5, 7, 30, 0)},
                    ParseCase{"2026-01-05 23:30:00-01:00", at(2026, 1, 6, 0, 30, 0)},
                    ParseCase{"2024-02-29 00:00:00.000", at(2024, 2, 29, 0, 0, 0)},
                    ParseCase{"2026-02-29 00:00:00.000", std::nullopt},
                    ParseCase{"2026-01-05 24:00:00", std::nullopt},
                    ParseCase{"2026-01-05 09:30:00.", std::nullopt},
                    ParseCase{"2026-01-05 09:30:00 ", std::nullopt},
                    ParseCase{"2026-1-5", std::nullopt}, ParseCase{"yesterday", std::nullopt},
                    ParseCase{"", std::nullopt}));

// Years the text forms can write but an instant cannot hold are refused, not wrapped around.
TEST(DateCodec, RefusesDatesOutsideTheSpanAnInstantHolds)
{
    // The span is that of a 64-bit count of nanoseconds around 1970, ending at 2262-04-11
    // 23:47:16.854775807. The last text lies inside it as written, but its offset moves it to
    // 00:00 on 12 April, so the range has to be checked on the UTC value.
    for (const char *text : {"0000-01-01", "1677-09-21 00:12:43", "2262-04-11 23:47:17",
                             "9999-12-31 23:59:59.999", "2262-04-11 23:00:00-01:00"}) {
        EXPECT_EQ(DateCodec::parse(text), std::nullopt) << text;
    }
    for (const char *text : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        EXPECT_EQ(DateCodec::parseInternet(text), std::nullopt) << text;
    }
    // The last whole milliseconds inside the span still read.
    EXPECT_EQ(DateCodec::parse("1677-09-21 00:12:43.146"), at(1677, 9, 21, 0, 12, 43, 146));
    // .854 is below the upper limit of .854775807, while the lower limit of 43.145224192 makes
    // .146 the first whole millisecond that fits there.
    EXPECT_EQ(DateCodec::parse("2262-04-11 23:47:16.854"), at(2262, 4, 11, 23, 47, 16, 854));
}

TEST(DateCodec, RoundTripsTheStoredForm)
{
    // Only whole milliseconds survive the round trip, so the instant has no finer part.
    const auto instant = at(2026, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(DateCodec::parse(DateCodec::format(instant)), instant);
}

TEST(DateCodec, ReadsUnixSecondsAndRefusesNonFiniteNumbers)
{
    // The fraction .25 is exact in binary, so the result can be compared without a tolerance.
    EXPECT_EQ(DateCodec::fromUnixSeconds(1767605400.25), at(2026, 1, 5, 9, 30, 0, 250));
    EXPECT_EQ(DateCodec::fromUnixSeconds(std::nan("")), std::nullopt);
    // 1e300 is finite but far outside the span, so a check for NaN and infinity alone would not
    // catch it.
    EXPECT_EQ(DateCodec::fromUnixSeconds(1e300), std::nullopt);
}

TEST(DateCodec, InternetFormRequiresAZoneAndRefusesFractions)
{
    // The 999 ms are dropped, not rounded up to 09:30:01.
    EXPECT_EQ(DateCodec::formatInternet(at(2026, 1, 5, 9, 30, 0, 999)), "2026-01-05T09:30:00Z");
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05T09:30:00Z"), at(2026, 1, 5, 9, 30, 0));
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05T11:30:00+02:00"), at(2026, 1, 5, 9, 30, 0));
    // The internet form is stricter than parse(): a fraction, a missing zone, a space in place of
    // the T and an offset without its colon are each refused.
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05T09:30:00.5Z"), std::nullopt);
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05T09:30:00"), std::nullopt);
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05 09:30:00Z"), std::nullopt);
    EXPECT_EQ(DateCodec::parseInternet("2026-01-05T09:30:00+0200"), std::nullopt);
}

} // namespace
} // namespace sayvelo
