// Level meter geometry.
#include <DesignSystem/WaveformGeometry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sayvelo {
namespace {

// Checks waveformBars with a table of canvases, levels and bar counts. Each row holds the inputs
// and the expected layout, and one loop compares every returned rectangle with its row. Rows with
// a zero or negative dimension or count expect an empty result.
struct Case {
    const char *name;
    QSizeF size;
    std::vector<float> levels;
    int barCount;
    bool rounded;
    // Expected: bar count, gap between bars, bar width, corner radius, each bar's height.
    int bars;
    // In these rows, a fifth of canvas width / barCount but at least 1: 100 / 4 / 5 gives 5, while
    // 10 / 5 / 5 = 0.4 becomes 1.
    double gap;
    // What the gaps leave, shared equally: (100 - 19 * 1) / 20 = 4.05.
    double width;
    double radius;
    // Level times canvas height. With 8 levels for 4 bars every second level is used, not an
    // average: 0.1, 0.2, 0.3, 0.4 give 10, 20, 30, 40.
    std::vector<double> heights;
};

TEST(WaveformGeometry, LaysOutBarsAcrossTheCanvas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"100 px, 20 bars, rounded",
         {100, 50},
         std::vector<float>(20, 0.5f),
         20,
         true,
         20,
         1,
         4.05,
         2,
         std::vector<double>(20, 25)},
        {"no levels: 10 %", {100, 50}, {}, 4, false, 4, 5, 21.25, 0, {5, 5, 5, 5}},
        {"fewer levels than bars",
         {80, 100},
         {0.2f, 0.4f, 0.6f, 0.8f},
         8,
         false,
         8,
         2,
         8.25,
         0,
         {20, 20, 40, 40, 60, 60, 80, 80}},
        {"more levels than bars",
         {80, 100},
         {0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f},
         4,
         false,
         4,
         4,
         17,
         0,
         {10, 20, 30, 40}},
        {"silence and NaN give the 8 % minimum",
         {40, 100},
         {0.0f, nan, -1.0f, 0.05f},
         4,
         true,
         4,
         2,
         8.5,
         2,
         {8, 8, 8, 8}},
        {"levels above 1 overflow", {40, 10}, {2.0f}, 1, false, 1, 8, 40, 0, {20}},
        {"narrow bars round to half their width",
         {10, 10},
         {1.0f},
         5,
         true,
         5,
         1,
         1.2,
         0.6,
         {10, 10, 10, 10, 10}},
        {"zero height", {100, 0}, {0.5f}, 20, true, 0, 0, 0, 0, {}},
        {"zero width", {0, 40}, {0.5f}, 20, true, 0, 0, 0, 0, {}},
        {"zero bars", {100, 40}, {0.5f}, 0, true, 0, 0, 0, 0, {}},
        {"negative bars", {100, 40}, {0.5f}, -3, true, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bars = waveformBars(c.size, c.levels, c.barCount, c.rounded);
        // Must be fatal: the loop below indexes bars up to the expected count.
        ASSERT_EQ(int(bars.size()), c.bars);
        for (int i = 0; i < c.bars; ++i) {
            SCOPED_TRACE(i);
            const QRectF &r = bars[std::size_t(i)].rect;
            EXPECT_NEAR(r.width(), c.width, 1e-9);
            EXPECT_NEAR(r.x(), i * (c.gap + c.width), 1e-9);
            // Looser than the other tolerances because levels are floats: 0.2f * 100 is not
            // exactly 20.
            EXPECT_NEAR(r.height(), c.heights[std::size_t(i)], 1e-4);
            EXPECT_NEAR(r.center().y(), c.size.height() / 2, 1e-9) << "vertically centred";
            EXPECT_DOUBLE_EQ(bars[std::size_t(i)].cornerRadius, c.radius);
        }
        // back() on an empty vector is undefined, so rows without bars skip this.
        if (c.bars > 0) {
            EXPECT_NEAR(bars.back().rect.right(), c.size.width(), 1e-9) << "spans the width";
        }
    }
}

} // namespace
} // namespace sayvelo
