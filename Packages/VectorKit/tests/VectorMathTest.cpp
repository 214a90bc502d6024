// Vector routines and the stored form of a vector.
#include <VectorKit/VectorMath.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sayvelo {
namespace {

TEST(VectorMath, Normalisation)
{
    // The length is sqrt(9 + 16) = 5, so the parts become 3/5 and 4/5.
    const auto v = VectorMath::l2Normalised({3, 4});
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    EXPECT_EQ(VectorMath::l2Normalised({0, 0}), (Vector{0, 0}));
    EXPECT_EQ(VectorMath::l2Normalised({}), Vector{});
    // NaN equals nothing, itself included, so the check needs isnan rather than a comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(VectorMath::l2Normalised({nan, 1})[0])) << "non-numbers pass unchanged";
}

TEST(VectorMath, CosineTable)
{
    struct Case {
        Vector a, b;
        float expected;
    };
    // Vectors of unequal length, empty ones and all-zero ones score 0 instead of failing.
    const Case cases[] = {
        {{1, 0}, {1, 0}, 1}, {{1, 0}, {0, 1}, 0}, {{1, 0}, {1, 0, 0}, 0},
        {{}, {}, 0},         {{0, 0}, {1, 1}, 0}, {{1, 0}, {-1, 0}, -1},
    };
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(VectorMath::cosine(c.a, c.b), c.expected);
    }
}

TEST(VectorMath, BlobRoundTripAndRejections)
{
    // Floats are stored low byte first: 1.0f is 0x3F800000. The explicit size 4 is needed because
    // the literal starts with a zero byte, which would otherwise end the string.
    EXPECT_EQ(VectorMath::encode({1.0f}), std::string("\x00\x00\x80\x3F", 4));
    const std::string two("\x00\x00\x80\x3F\x00\x00\x00\xC0", 8);
    EXPECT_EQ(VectorMath::encode({1.0f, -2.0f}), two);
    EXPECT_EQ(VectorMath::decode(two), (Vector{1.0f, -2.0f}));
    EXPECT_EQ(VectorMath::decode(""), Vector{});
    // Lengths 3 and 5 are not whole multiples of the four bytes per float.
    EXPECT_EQ(VectorMath::decode(std::string(3, '\0')), std::nullopt);
    EXPECT_EQ(VectorMath::decode(std::string(5, '\0')), std::nullopt);
}

} // namespace
} // namespace sayvelo
