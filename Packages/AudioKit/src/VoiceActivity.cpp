// Loudness measurement and silence trimming.
#include "AudioKit/VoiceActivity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayvelo::VoiceActivity {

// Measures loudness and finds the part of a recording that is loud enough to keep. trimBounds
// walks the buffer frame by frame, takes each level through rms and then decibels, and spans from
// the start of the first loud frame to the end of the last, so quiet frames in between stay
// inside.
float rms(std::span<const float> slice)
{
    if (slice.empty()) {
        return 0.0F;
    }
    // Four independent accumulators let the compiler vectorise without reassociating floats.
    float sums[4] = {0, 0, 0, 0};
    const std::size_t n = slice.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            sums[lane] += slice[i + lane] * slice[i + lane];
        }
    }
    // The up to three samples left over go to lane 0: with n = 10 the blocks cover 0 to 7 and this
    // adds 8 and 9.
    for (; i < n; ++i) {
        sums[0] += slice[i] * slice[i];
    }
    const float total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return std::sqrt(total / static_cast<float>(n));
}

float decibels(float rms)
{
    if (rms > 0.0F) {
        return 20.0F * std::log10(rms);
    }
    // Zero and NaN both end here, which puts a silent frame below every finite threshold.
    return -std::numeric_limits<float>::infinity();
}

std::optional<TrimBounds> trimBounds(const PCMBuffer &buffer, float thresholdDB, int frameSize)
{
    const std::size_t n = buffer.sampleCount();
    if (n == 0 || frameSize <= 0) {
        return std::nullopt;
    }
    const auto frame = static_cast<std::size_t>(frameSize);
    const std::span<const float> samples(buffer.samples);
    std::optional<std::size_t> first;
    std::size_t lastEnd = 0;
    for (std::size_t begin = 0; begin < n; begin += frame) {
        // The last frame may be short: 1000 samples in frames of 512 give 0 to 512 and 512 to
        // 1000.
        const std::size_t end = std::min(begin + frame, n);
        const float level = decibels(rms(samples.subspan(begin, end - begin)));
        // A NaN level compares false and so never passes.
        if (level >= thresholdDB) {
            if (!first) {
                first = begin;
            }
            lastEnd = end;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return TrimBounds{*first, lastEnd};
}

} // namespace sayvelo::VoiceActivity
