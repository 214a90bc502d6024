// Loudness of samples and the span of a recording that holds speech.
#pragma once

#include "AudioKit/PCMBuffer.hpp"

#include <cstddef>
#include <optional>
#include <span>

namespace sayvelo {

/// The sample span [start, end) of a recording that holds speech.
struct TrimBounds {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const TrimBounds &, const TrimBounds &) = default;
};

/// Pure functions; any thread.
namespace VoiceActivity {

/// Root mean square of a run of samples; 0 for an empty run.
float rms(std::span<const float> slice);

/// 20 * log10(rms) for rms > 0; negative infinity for 0, a negative value or NaN (no floor).
float decibels(float rms);

/// Walks `buffer` in frames of `frameSize` samples (the last one may be shorter) and returns the
/// span from the start of the first frame at or above `thresholdDB` to the end of the last such
/// frame; quiet frames in between stay inside. Nothing when the buffer is empty, `frameSize` is
/// not positive or no frame passes.
std::optional<TrimBounds> trimBounds(const PCMBuffer &buffer, float thresholdDB, int frameSize);

} // namespace VoiceActivity
} // namespace sayvelo
