// The feature-hashing embedder.
#include <VectorKit/DeterministicEmbedder.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace sayvelo {
namespace {

// Checks how text becomes a hashed vector of fixed length, mostly by counting the non-zero
// positions. One distinct token fills one bucket and two fill two unless they collide, so the
// bucket count stands in for the token count without tying each case to particular positions.
std::vector<std::size_t> nonZeroBuckets(const Vector &v)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0.0f) {
            out.push_back(i);
        }
    }
    return out;
}

TEST(DeterministicEmbedder, GoldenHashBucket)
{
    const auto v = DeterministicEmbedder(256).embed("ABC");
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->size(), 256u);
    // Pins the exact position, so a change in how tokens map to buckets fails here even where the
    // counting checks would still pass.
    EXPECT_EQ(nonZeroBuckets(*v), std::vector<std::size_t>{253});
    EXPECT_FLOAT_EQ((*v)[253], 1.0f);
}

TEST(DeterministicEmbedder, Tokenisation)
{
    DeterministicEmbedder embedder(1024);
    const auto hello = embedder.embed("Hello hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(nonZeroBuckets(*hello).size(), 1u);
    // Both words fall in one bucket, yet its value is 1 and not 2.
    EXPECT_FLOAT_EQ(*std::max_element(hello->begin(), hello->end()), 1.0f);

    EXPECT_EQ(nonZeroBuckets(*embedder.embed("a\tb")).size(), 1u) << "a tab does not split";
    EXPECT_EQ(embedder.embed("a  b"), embedder.embed("a b")) << "a run of spaces splits once";
    // Holds only while "a" and "b" hash to different buckets out of 1024.
    EXPECT_EQ(nonZeroBuckets(*embedder.embed("a  b")).size(), 2u);
    // A space carrying a combining mark is a character of its own, not a separator.
    EXPECT_EQ(nonZeroBuckets(*embedder.embed("a \xCC\x81"
                                             "b"))
                  .size(),
              1u);
    EXPECT_EQ(embedder.embed("  Tea\n"), embedder.embed("tea")) << "trimmed and lower-cased";
}

TEST(DeterministicEmbedder, NothingForBlankTextOrNoBuckets)
{
    // The last entry is U+2028 followed by U+0085 in UTF-8, so Unicode line breaks count as blank
    // too.
    for (const char *blank : {"", " \t\n", "\xE2\x80\xA8\xC2\x85"}) {
        EXPECT_EQ(DeterministicEmbedder(8).embed(blank), std::nullopt);
    }
    EXPECT_EQ(DeterministicEmbedder(0).embed("text"), std::nullopt);
    EXPECT_EQ(DeterministicEmbedder(-3).embed("text"), std::nullopt);
}

} // namespace
} // namespace sayvelo
