// Reciprocal-rank fusion of two ranked identifier lists, without any store.
#include <VectorKit/RankFusion.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Merges a lexical and a semantic ranking through a table of cases, comparing identifiers, scores
// and match flags in order. An identifier earns 1 / (constant + position) from each list that
// holds it, with positions counted from 1. With the constant at 60, second place in one list and
// first in the other give 1/62 + 1/61.
TEST(RankFusion, ScoresOrdersAndFlagsEachIdentifierOnce)
{
    const struct {
        const char *name;
        std::vector<std::string> lexical;
        std::vector<std::string> semantic;
        // Added to each position; at 0, first place is worth 1 and second place 1/2.
        int rrfK;
        // Listed in output order, since the loop compares index by index.
        std::vector<FusedRank> expected;
    } cases[] = {
        {"both lists empty", {}, {}, 60, {}},
        {"one list empty",
         {},
         {"s", "t"},
         60,
         {{"s", 1.0 / 61, false, true}, {"t", 1.0 / 62, false, true}}},
        {"found by both lists beats first place in one",
         {"a", "b"},
         {"b", "c"},
         60,
         {{"b", 1.0 / 62 + 1.0 / 61, true, true},
          {"a", 1.0 / 61, true, false},
          {"c", 1.0 / 62, false, true}}},
        {"tied scores keep first sight: lexical, then semantic-only",
         {"lex"},
         {"sem"},
         60,
         {{"lex", 1.0 / 61, true, false}, {"sem", 1.0 / 61, false, true}}},
        {"a repeated identifier counts at its first position only",
         {"a", "a"},
         {"b", "a", "a"},
         60,
         {{"a", 1.0 / 61 + 1.0 / 62, true, true}, {"b", 1.0 / 61, false, true}}},
        {"the constant shifts every denominator",
         {"a"},
         {"b", "a"},
         0,
         {{"a", 1.0 + 1.0 / 2, true, true}, {"b", 1.0, false, true}}},
    };
    for (const auto &c : cases) {
        const auto fused = fuseReciprocalRanks(c.lexical, c.semantic, c.rrfK);
        // Stops the test on a length mismatch, because the loop below would otherwise index past
        // the end of the shorter expected list.
        ASSERT_EQ(fused.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < fused.size(); ++i) {
            EXPECT_EQ(fused[i].id, c.expected[i].id) << c.name << " #" << i;
            // Tolerates a few units in the last place, so the order in which the reciprocals are
            // added does not matter.
            EXPECT_DOUBLE_EQ(fused[i].score, c.expected[i].score) << c.name << " #" << i;
            EXPECT_EQ(fused[i].matchedLexical, c.expected[i].matchedLexical) << c.name << " #" << i;
            EXPECT_EQ(fused[i].matchedSemantic, c.expected[i].matchedSemantic)
                << c.name << " #" << i;
        }
    }
}

} // namespace
} // namespace sayvelo
