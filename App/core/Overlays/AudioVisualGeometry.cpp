// Ribbon, wave line and bar meter geometry; hexadecimal colours.
#include "Overlays/AudioVisualGeometry.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace sayvelo {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Needs at least one value, because a count of 0 would divide 0 by 0; `listeningEnergy` returns
// early for that case. With fewer than `newest` values it averages those there are.
double meanOfNewest(std::span<const float> values, std::size_t newest)
{
    const std::size_t count = std::min(newest, values.size());
    float sum = 0;
    for (float level : values.last(count)) {
        sum += level;
    }
    return double(sum / float(count));
}

// Maps decibels linearly to 0..1: -60 and below give 0, -30 gives 0.5, 0 and above give 1.
double mappedLevel(float level)
{
    if (level >= 0) {
        return 1;
    }
    return (std::max(double(level), -60.0) + 60) / 60;
}

} // namespace

double listeningEnergy(std::span<const float> values)
{
    if (values.empty()) {
        return 0;
    }
    const double x = (meanOfNewest(values, 12) + 60) / 60;
    if (x >= 1) {
        return 1;
    }
    if (x <= 0.1) {
        return 0;
    }
    // Subtracting the threshold first lets the energy rise from 0 instead of jumping to 0.1 once
    // the threshold is passed. A mean of -30 dB gives x = 0.5 and an energy of 0.4 / 0.9, about
    // 0.44.
    return (x - 0.1) / 0.9;
}

double ribbonEnergy(AudioMode mode, std::span<const float> values, double phase)
{
    switch (mode) {
    case AudioMode::Transcribing:
        // One breath takes 2π / 1.4, about 4.5 seconds.
        return 0.35 + 0.25 * std::sin(1.4 * phase);
    case AudioMode::Listening:
        return listeningEnergy(values);
    }
    return 0;
}

std::vector<OverlayPoint> ribbonOutline(const RibbonCurve &curve, double energy, double width,
                                        double height)
{
    const double usable = width - 2 * curve.horizontalInset;
    const int n = curve.resolution;
    // The resolution check also protects the division by n - 1 below.
    if (usable <= 0 || energy <= 0.02 || n < 2) {
        return {};
    }
    const double midY = height / 2;
    std::vector<OverlayPoint> upper, lower;
    upper.reserve(std::size_t(n));
    lower.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / double(n - 1);
        const double centre =
            std::sin(u * kTwoPi * curve.waveWavelengths + curve.wavePhase) * curve.waveAmplitude +
            midY;
        // The half thickness is 0 at both ends and largest in the middle, so the ribbon tapers to
        // points. At energy 1 and height 100 it reaches 42 on each side of the centre line, which
        // itself swings by the wave amplitude.
        const double half = std::sin(u * std::numbers::pi) * energy * 0.42 * height;
        const double x = curve.horizontalInset + u * usable;
        upper.push_back({x, centre - half});
        lower.push_back({x, centre + half});
    }
    // The lower edge is appended backwards so that the outline goes on from the right end without
    // crossing itself. A resolution of 60 gives 120 points.
    upper.insert(upper.end(), lower.rbegin(), lower.rend());
    return upper;
}

std::vector<OverlayPoint> wavePoints(const OverlayRect &rect, double phase, double amplitude,
                                     double wavelengths, double horizontalInset)
{
    const double midY = rect.y + rect.height / 2;
    const double start = rect.x + horizontalInset;
    const double end = rect.right() - horizontalInset;
    const double w = end - start;
    if (w <= 0) {
        return {};
    }
    const auto y = [&](double x) {
        // The angle is measured from the inset start, so moving the rectangle moves the line
        // without changing its shape. The width check above keeps this division valid.
        return std::sin((x - start) / w * kTwoPi * wavelengths + phase) * amplitude + midY;
    };
    std::vector<OverlayPoint> points{{start, y(start)}};
    // The test comes before the step, so the last point may lie past the end: a width of 5 gives
    // points at 0, 2, 4 and 6 from the start.
    for (double x = start; x < end;) {
        x += 2;
        points.push_back({x, y(x)});
    }
    return points;
}

double audioBarLiveLevel(std::span<const float> values, int rmsReach, int index)
{
    const int n = std::min<int>(rmsReach, int(values.size()));
    if (n < 1) {
        return 0.02;
    }
    const auto window = values.last(std::size_t(n));
    // Spreads the bars over the window so that bar 0 falls on its oldest level and bar 71 on its
    // newest. With 36 levels, bar 71 gives 35 * 71 / 71 = 35, the last index. With a single level
    // the clamps below make both neighbours that same level, so the weights do not matter.
    const double pos = double(std::max(n - 1, 1)) * index / double(kAudioBarCount - 1);
    const int lo = std::clamp(int(pos), 0, n - 1);
    const int hi = std::min(lo + 1, n - 1);
    const double f = pos - lo;
    return mappedLevel(window[std::size_t(hi)]) * f + mappedLevel(window[std::size_t(lo)]) * (1 - f);
}

double audioBarHeight(AudioMode mode, std::span<const float> values, double phase, int rmsReach,
                      int index, double maxHeight)
{
    double height = 0;
    switch (mode) {
    case AudioMode::Transcribing: {
        const double u = double(index) / double(kAudioBarCount - 1);
        const double p = 0.15 * phase;
        double s = 0;
        for (double offset : {0.0, 0.33, 0.66}) {
            const double centre = std::fmod(p + offset, 1.0);
            double d = std::abs(u - centre);
            // The row counts as a ring, so a pulse leaving on the right comes in on the left. A
            // bar at 0.95 and a centre at 0.05 are 0.9 apart directly but 0.1 around the ring,
            // which adds exp(-0.01 / 0.0324), about 0.73.
            d = std::min(d, 1 - d);
            s += std::exp(-d * d / 0.0324);
        }
        height = maxHeight * std::min(0.9 * s, 1.0);
        break;
    }
    case AudioMode::Listening:
        height = maxHeight * audioBarLiveLevel(values, rmsReach, index);
        break;
    }
    // The floor applies in both modes, so silent bars stay visible as short stubs.
    return std::max(height, 2.0);
}

PanelColor colorFromHex(std::string_view text)
{
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    // Like a scanner of unsigned hexadecimal numbers: leading digits count, the rest is
    // ignored, and no digit at all leaves the number at 0.
    std::uint64_t number = 0;
    for (char c : text) {
        // The cast is needed because the character functions are undefined for negative `char`
        // values, which non-ASCII bytes can be.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            break;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Digits beyond the sixth push the earlier ones out of the 24 bits read below, so only the
        // last six count. Short forms are not expanded: "#fff" is 0x000fff, giving red 0, green 15
        // / 255 and blue 1.
        number = (number << 4) | std::uint64_t(digit);
    }
    return {double((number >> 16) & 0xff) / 255, double((number >> 8) & 0xff) / 255,
            double(number & 0xff) / 255};
}

} // namespace sayvelo
