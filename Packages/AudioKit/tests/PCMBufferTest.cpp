// Duration, equality and slicing of recorded audio.
#include <AudioKit/PCMBuffer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sayvelo {
namespace {

// Checks how a sample count becomes seconds (24000 / 16000 = 1.5), how two buffers compare and how
// a range cuts out a slice, each on buffers small enough to verify by hand.
TEST(PCMBuffer, DurationFollowsSampleCount)
{
    EXPECT_EQ(PCMBuffer().duration(), 0.0);
    EXPECT_EQ(PCMBuffer(std::vector<float>(16000)).duration(), 1.0);
    EXPECT_EQ(PCMBuffer(std::vector<float>(24000)).duration(), 1.5);

    PCMBuffer buffer({0.1F});
    const std::vector<float> more = {0.2F, 0.3F};
    buffer.append(more);
    EXPECT_EQ(buffer, PCMBuffer({0.1F, 0.2F, 0.3F}));
    EXPECT_EQ(buffer.sampleCount(), 3U);
}

TEST(PCMBuffer, EqualityIsElementwiseFloatEquality)
{
    // Negative zero equals zero and NaN differs from itself, so a bytewise comparison would fail
    // here and on the NaN check.
    EXPECT_EQ(PCMBuffer({0.0F, 1.0F}), PCMBuffer({-0.0F, 1.0F}));
    EXPECT_NE(PCMBuffer({0.0F, 1.0F}), PCMBuffer({0.0F}));
    EXPECT_NE(PCMBuffer({NAN}), PCMBuffer({NAN}));
}

TEST(PCMBuffer, SlicedClampsToTheBuffer)
{
    const PCMBuffer buffer({0, 1, 2, 3, 4});
    struct Case {
        std::int64_t lower;
        std::int64_t upper;
        std::vector<float> expected;
    };
    // The upper bound is exclusive and both are clamped to 0..5: {-5, 2} keeps samples 0 and 1,
    // while a reversed range or one wholly past the end gives an empty buffer.
    const std::vector<Case> cases = {
        {1, 3, {1, 2}},
        {-5, 2, {0, 1}},
        {3, 99, {3, 4}},
        {0, 5, {0, 1, 2, 3, 4}},
        {-1, 100, {0, 1, 2, 3, 4}},
        {3, 3, {}},
        {4, 2, {}},
        {7, 9, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(buffer.sliced(c.lower, c.upper), PCMBuffer(c.expected))
            << c.lower << ".." << c.upper;
    }
}

} // namespace
} // namespace sayvelo
