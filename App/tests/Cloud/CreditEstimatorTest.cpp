// The credit estimates of a chat turn and of a product cloud transcription, figure for figure.
#include "Cloud/CreditEstimator.hpp"
#include "Dictation/DictationCredits.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace sayvelo {
namespace {

TEST(CreditEstimator, ChatCreditsRoundUpInDoublePrecisionAndAreAtLeastOne)
{
    struct Case {
        std::int64_t input;
        std::int64_t output;
        std::int64_t credits;
    };
    const Case cases[] = {
        {0, 0, 1},
        {100, 100, 1}, // 0.975 before rounding
        {1'000, 500, 6},
        {2'000, 1'000, 12},
        {1'000'000, 0, 1'950},
        {0, 1'000'000, 7'800},
        {1'000'000, 1'000'000, 9'750},
        // The product lands just above 117 in this order of operations.
        {800, 14'800, 118},
        {-5'000, -5'000, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CreditEstimator::chatCredits(c.input, c.output), c.credits)
            << c.input << " in, " << c.output << " out";
    }
}

TEST(CreditEstimator, TranscriptionCreditsRoundUpTheRecordingsSeconds)
{
    struct Case {
        double seconds;
        int credits;
    };
    const Case cases[] = {
        {0.0, 1},
        {1.0, 2},  // 1.5
        {2.0, 4},  // 3.0000000000000004
        {60.0, 91}, // 90.00000000000001
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dictationCredits(c.seconds), c.credits) << c.seconds << " s";
    }
}

} // namespace
} // namespace sayvelo
