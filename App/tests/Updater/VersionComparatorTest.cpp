// Ordering release versions.
#include <Updater/VersionComparator.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Runs compareVersions over a table of pairs in both argument orders, then over versions compared
// with themselves, so a comparator that is right in one direction only still fails. The pairs pin
// the rules: digit runs compare by value (1.9 before 1.10), and a letter suffix sorts before the
// bare release (1.0b1 before 1.0).
TEST(VersionComparator, OrdersNumericAndAlphabeticSegments)
{
    struct Case {
        const char *older;
        const char *newer;
    };
    const Case cases[] = {
        {"1.0", "1.0.1"},   {"1.9", "1.10"},     {"1.9.9", "2"},
        {"309", "310"},     {"1.0b1", "1.0"},    {"1.0a1", "1.0b1"},
        {"1.0b1", "1.0b2"}, {"1.0b9", "1.0b10"}, {"1.0b1", "1.0.1"},
        {"2.1", "2.1.0.1"}, {"0.9", "1.0"},      {"99999999999999999999", "100000000000000000000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(compareVersions(c.older, c.newer), std::strong_ordering::less)
            << c.older << " < " << c.newer;
        EXPECT_EQ(compareVersions(c.newer, c.older), std::strong_ordering::greater)
            << c.newer << " > " << c.older;
    }
    for (const char *same : {"1.0", "310", "2.1b3", "01.2"}) {
        EXPECT_EQ(compareVersions(same, same), std::strong_ordering::equal) << same;
    }
    // Leading zeros carry no weight, so 02 and 2 are the same segment.
    EXPECT_EQ(compareVersions("1.02", "1.2"), std::strong_ordering::equal);
}

} // namespace
} // namespace sayvelo
