// Level meter geometry.
#include "DesignSystem/WaveformGeometry.hpp"

#include <algorithm>

namespace sayvelo {

// Splits the width into equal bars and gives each the level at the matching place in the list,
// centred vertically; without levels each bar uses 0.1.
std::vector<WaveformBar> waveformBars(QSizeF size, std::span<const float> levels, int barCount,
                                      bool rounded)
{
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0) || !(h > 0) || barCount < 1)
        return {};
    const int n = barCount;
    // For a width of 100 and 10 bars the gap is 2 and each bar is 8.2 wide.
    const double gap = std::max(w / n * 0.2, 1.0);
    const double barWidth = std::max(0.0, (w - (n - 1) * gap) / n);
    const double radius = rounded ? std::min(barWidth / 2, 2.0) : 0.0;
    const double minHeight = 0.08 * h;
    const int levelCount = int(levels.size());

    std::vector<WaveformBar> bars;
    bars.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        float level = 0.1f;
        if (levelCount > 0) {
            // Single precision, as the meter's callers feed it.
            const int k = int(float(i) / float(n) * float(levelCount));
            level = levels[std::size_t(std::clamp(k, 0, levelCount - 1))];
        }
        double height = double(level) * h;
        // Written as a negation so that a NaN level also falls back to the minimum height.
        if (!(height >= minHeight))
            height = minHeight;
        bars.push_back({QRectF(i * (gap + barWidth), (h - height) / 2, barWidth, height), radius});
    }
    return bars;
}

} // namespace sayvelo
