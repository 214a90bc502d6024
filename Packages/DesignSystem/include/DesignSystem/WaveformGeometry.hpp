// Where the bars of a level meter go.
#pragma once

#include <QRectF>
#include <QSizeF>

#include <span>
#include <vector>

namespace sayvelo {

/// One bar of the meter: its rectangle inside the canvas and its corner radius.
struct WaveformBar {
    QRectF rect;
    double cornerRadius = 0;
};

/// Lays out `barCount` bars across a canvas of `size`: gaps of a fifth of a bar's share (at
/// least 1 pixel), bars and gaps spanning the whole width, each bar vertically centred. Bar i
/// shows the level at index floor(i / barCount * levels.size()) (sampled evenly, no
/// averaging); no levels means 0.1 everywhere. A bar is at least 8 % of the height; a negative
/// or NaN level gives that minimum, and levels above 1 give bars taller than the canvas (the
/// caller clips). An empty canvas or a bar count below 1 gives no bars. Rounded bars get half
/// their width, at most 2 pixels, as corner radius. Any thread.
std::vector<WaveformBar> waveformBars(QSizeF size, std::span<const float> levels, int barCount,
                                      bool rounded);

} // namespace sayvelo
