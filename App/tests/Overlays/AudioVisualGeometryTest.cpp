// The ribbon, wave line and bar meter shapes, and the panel's colour texts.
#include "Overlays/AudioVisualGeometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayvelo {
namespace {

TEST(AudioVisualGeometry, ListeningEnergyHidesQuietLevelsAndStretchesTheRest)
{
    struct Case {
        const char *name;
        std::vector<float> values;
        double expected;
    };
    const Case cases[] = {
        {"no levels", {}, 0},
        {"-54 dB", {-54, -54}, 0},
        {"below -54 dB", {-70}, 0},
        {"0 dB", {0}, 1},
        {"above 0 dB", {3}, 1},
        {"-30 dB", {-30}, (0.5 - 0.1) / 0.9},
        // Only the newest twelve count.
        {"newest twelve", {0, 0, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30},
         (0.5 - 0.1) / 0.9},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(listeningEnergy(c.values), c.expected, 1e-9) << c.name;
    }
}

TEST(AudioVisualGeometry, TranscribingBreathesBetweenOneAndSixTenthsWhateverTheLevels)
{
    const std::vector<float> silent = {-90};
    double low = 1, high = 0;
    for (int i = 0; i < 1000; ++i) {
        const double e = ribbonEnergy(AudioMode::Transcribing, silent, i * 0.01);
        low = std::min(low, e);
        high = std::max(high, e);
    }
    EXPECT_NEAR(low, 0.1, 1e-3);
    EXPECT_NEAR(high, 0.6, 1e-3);
    EXPECT_EQ(ribbonEnergy(AudioMode::Listening, silent, 1.0), 0);
}

TEST(AudioVisualGeometry, RibbonIsFullThicknessInTheMiddleAndPinchedAtTheEnds)
{
    const RibbonCurve flat{0, 0, 3, 30, 61};
    const auto outline = ribbonOutline(flat, 1.0, 540, 54);
    ASSERT_EQ(outline.size(), 122u);
    EXPECT_EQ(outline.front().x, 30);
    EXPECT_DOUBLE_EQ(outline.front().y, 27);
    EXPECT_EQ(outline[60].x, 510);
    // The middle sample, upper edge and (walking back) lower edge: 0.42 of the height each way.
    EXPECT_DOUBLE_EQ(outline[30].y, 27 - 0.42 * 54);
    EXPECT_DOUBLE_EQ(outline[91].y, 27 + 0.42 * 54);
    EXPECT_EQ(outline.back().x, 30);
}

TEST(AudioVisualGeometry, RibbonDrawsNothingWhenThereIsNoRoomNoVoiceOrTooFewPoints)
{
    EXPECT_TRUE(ribbonOutline({0, 4, 3, 30, 60}, 1.0, 60, 54).empty());
    EXPECT_TRUE(ribbonOutline({0, 4, 3, 30, 60}, 0.02, 540, 54).empty());
    EXPECT_TRUE(ribbonOutline({0, 4, 3, 30, 1}, 1.0, 540, 54).empty());
    EXPECT_FALSE(ribbonOutline({0, 4, 3, 30, 2}, 0.03, 540, 54).empty());
}

TEST(AudioVisualGeometry, WaveLineStepsTwoPixelsAndMayEndPastItsEnd)
{
    struct Case {
        const char *name;
        double width;
        double lastX;
        std::size_t count;
    };
    const Case cases[] = {
        {"end 509 ends at 510", 539, 510, 241},
        {"even width ends exactly at the end", 540, 510, 241},
        {"no room", 60, 0, 0},
    };
    for (const auto &c : cases) {
        const auto points = wavePoints({0, 0, c.width, 28}, 0, 6, 3, 30);
        ASSERT_EQ(points.size(), c.count) << c.name;
        if (!points.empty()) {
            EXPECT_EQ(points.front().x, 30) << c.name;
            EXPECT_DOUBLE_EQ(points.front().y, 14) << c.name;
            EXPECT_EQ(points.back().x, c.lastX) << c.name;
        }
    }
    // A quarter wave in, the line is at its amplitude above... below the middle (y down).
    const auto points = wavePoints({0, 0, 540, 28}, 0, 6, 1, 30);
    EXPECT_NEAR(points[60].y, 14 + 6, 1e-9);
}

TEST(AudioVisualGeometry, BarsSpreadTheNewestLevelsFromOldestToNewest)
{
    const std::vector<float> levels = {-60, -30, 0};
    EXPECT_DOUBLE_EQ(audioBarLiveLevel(levels, 3, 0), 0);
    EXPECT_DOUBLE_EQ(audioBarLiveLevel(levels, 3, 71), 1);
    // Bar 71/4 sits half-way between the first and second level.
    EXPECT_NEAR(audioBarLiveLevel(levels, 3, 35), 0.5 * 35 / 35.5, 1e-9);
    // A reach of 1 shows the newest level on every bar.
    for (int bar : {0, 20, 71}) {
        EXPECT_DOUBLE_EQ(audioBarLiveLevel(levels, 1, bar), 1) << bar;
    }
    // No levels: 0.02 of the height, but at least 2 pixels.
    EXPECT_DOUBLE_EQ(audioBarLiveLevel({}, 8, 10), 0.02);
    EXPECT_DOUBLE_EQ(audioBarHeight(AudioMode::Listening, {}, 0, 8, 10, 40), 2);
    EXPECT_DOUBLE_EQ(audioBarHeight(AudioMode::Listening, {}, 0, 8, 10, 400), 8);
}

TEST(AudioVisualGeometry, TranscribingBarsCarryThreePulses)
{
    // At clock 0 the pulses sit at 0, 0.33 and 0.66 of the row.
    const double max = 40;
    const double pulses = 1 + std::exp(-0.33 * 0.33 / 0.0324) + std::exp(-0.34 * 0.34 / 0.0324);
    EXPECT_NEAR(audioBarHeight(AudioMode::Transcribing, {}, 0, 8, 0, max), max * 0.9 * pulses,
                1e-9);
    // Half-way between two pulses the bar is lower, whatever the levels say.
    const std::vector<float> loud = {0, 0, 0};
    EXPECT_LT(audioBarHeight(AudioMode::Transcribing, loud, 0, 8, 12, max),
              audioBarHeight(AudioMode::Transcribing, loud, 0, 8, 0, max));
    // 1 / 0.15 seconds later every pulse has crossed the row once.
    EXPECT_NEAR(audioBarHeight(AudioMode::Transcribing, {}, 1 / 0.15, 8, 12, max),
                audioBarHeight(AudioMode::Transcribing, {}, 0, 8, 12, max), 1e-9);
}

TEST(AudioVisualGeometry, HexColoursParseWithOrWithoutTheHashAndFailToBlack)
{
    const PanelColor blue{0x55 / 255.0, 0x89 / 255.0, 0xe8 / 255.0};
    struct Case {
        const char *text;
        PanelColor expected;
    };
    const Case cases[] = {
        {"#5589e8", blue},
        {"5589e8", blue},
        {"#5589E8", blue},
        {"#ff5589e8", blue}, // longer numbers keep their lowest 24 bits
        {"#zzzzzz", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"#", {0, 0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(colorFromHex(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace sayvelo
